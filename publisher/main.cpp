// The font publisher tool; filled in by the publisher library.
int main() { return 1; }
