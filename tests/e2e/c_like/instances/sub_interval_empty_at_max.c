// [2147483647, 2147483646] is empty: from1 + k has no 32-bit value.
int {2147483647} x, y;
sub_interval(x, y, 0, 5, 1);
