// x == y narrows x to {1,2}; x, z and w cannot all differ within {1,2}.
int {0:3} x;
int {1,2,5} y;
int {1:2} z, w;
x == y;
x != z;
x != w;
z != w;
