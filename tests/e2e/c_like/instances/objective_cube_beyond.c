// a^3 has no 32-bit value anywhere: a^2 already lies wholly above 2^31.
int {3000000, 3000001} a;
minimize(a * a * a);
