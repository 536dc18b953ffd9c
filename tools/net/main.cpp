// Placeholder until the net tool is built.
#include <cstdio>
int main() { std::fputs("net: not built yet\n", stderr); return 1; }
