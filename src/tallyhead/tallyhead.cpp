// Entry point of tallyhead (placeholder until the program lands).
int main() { return 1; }
