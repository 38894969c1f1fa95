// [x, y - 1] is empty or inside [2, 5].
int {0:7} x, y;
sub_interval(x, y, 2, 5, 1);
