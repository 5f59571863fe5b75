// Nucleotide utilities of the trainer (placeholder until the module lands).
