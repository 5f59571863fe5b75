// Entry point of the trainer (placeholder until the driver lands).
int main() { return 1; }
