// k < 0: to1 - k above 2^31 - 1 ends an interval neither empty nor inside
// [0, 2147483647] (y = 2147483647 holds no solution); y = 0 ends [x, 1].
int {0, 1} x;
int {0, 2147483647} y;
sub_interval(x, y, 0, 2147483647, -1);
