// Entry point of tallyshow (placeholder until the program lands).
int main() { return 1; }
