// a + b leaves 32 bits below -2^31: the search finds only assignments
// where it has a value, and the least one is -2^31.
int {-2147483648:0} a, b;
minimize(a + b);
