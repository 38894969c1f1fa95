// X == Y narrows both to {2}, where X + Y == 4.
int {0:2} X;
int {2,3,5} Y;
X + Y != 4;
X == Y;
