// [0, 0] is not empty and not inside the empty [2147483647, 0]: no
// solution (from2 + k has no 32-bit value).
int {0} x;
int {1} y;
sub_interval(x, y, 2147483647, 0, 1);
