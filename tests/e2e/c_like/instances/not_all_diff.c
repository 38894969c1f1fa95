// A negated all_diff: x and y equal.
int {0:3} x, y;
!all_diff(x, y);
