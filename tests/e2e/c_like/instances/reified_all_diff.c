// A reified all_diff: p tells whether x and y differ.
int {0:3} x, y;
bool p;
p == all_diff(x, y);
