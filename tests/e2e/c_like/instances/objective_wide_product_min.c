// a * b leaves 32 bits on most of the domains: the least value it has is
// -2^31 (a = 2, b = -2^30, for instance).
int {2:2147483647} a;
int {-2147483648:5} b;
minimize(a * b);
