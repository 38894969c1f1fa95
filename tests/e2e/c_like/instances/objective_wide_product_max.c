// 2^31 - 1 is prime: the greatest product within 32 bits is 2147483646
// (65538 * 32767, for instance).
int {65536:2147483647} a;
int {32767:65536} b;
maximize(a * b);
