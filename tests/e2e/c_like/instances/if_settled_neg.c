// -a inside an if settled at once.
int {0:3} a;
((a == a) ? (-a) : 0) <= 0;
