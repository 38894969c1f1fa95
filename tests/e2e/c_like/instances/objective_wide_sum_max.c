// a + b leaves 32 bits above 2^31 - 1, the greatest value it has.
int {0:2147483647} a, b;
maximize(a + b);
