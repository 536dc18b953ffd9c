// Placeholder until the export tool is built.
#include <cstdio>
int main() { std::fputs("export: not built yet\n", stderr); return 1; }
