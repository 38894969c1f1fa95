// overlap whose truth is not fixed: refused.
int {0:3} x, y;
bool p;
p == overlap(x, 2, y, 1);
