// Placeholder until the import tool is built.
#include <cstdio>
int main() { std::fputs("import: not built yet\n", stderr); return 1; }
