// tallyprep: from a genome and its annotation, or a bare genome, to the two training files.
int main() { return 0; }
