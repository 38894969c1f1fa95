// [1, 0 - 2147483647] is empty: to1 - k has a 32-bit value, from1 + k has
// none.
int {1} x;
int {0} y;
sub_interval(x, y, 0, 0, 2147483647);
