// a + 29 reaches 32 inside an if settled at once.
int {2:3} a;
(1 ? (a + 29) : 0) > 31;
