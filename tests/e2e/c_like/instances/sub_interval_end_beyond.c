// to1 - k below -2^31 ends an empty interval: every y but 0 holds with any
// x; y = 0 ends [x, -2], empty for x = 5 only (to2 + k has no 32-bit value).
// The last call is exact at the limit: [z, -2^31] inside [-2^31, -2^31] for
// z = -2^31, empty above.
int {-2147483648, 5} x;
int {-2147483648, -2147483647, 0} y;
int {-2147483648, -2147483647} z;
sub_interval(x, y, 3, 2147483647, 2);
sub_interval(z, -2147483647, -2147483647 - 1, -2147483647 - 1, 1);
