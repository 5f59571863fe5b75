#!/usr/bin/env python3
"""Glimmer 3's .predict file as GFF3, one CDS line per gene.

usage: glimmer_gff3.py GENOME.fa RUN.predict > calls.gff3

A .predict file has a ">name ..." line for each sequence, then a line per gene: its ID, the first
base of the start codon, the last base of the stop codon, the reading frame (+1..+3 forward,
-1..-3 reverse) and the score. A forward gene has start < stop and a reverse one start > stop,
unless it crosses the origin of a circular sequence: then the GFF3 line ends past the sequence's
length. Positions off the ends (-X) are kept as they are, so that they read as partial calls.
"""

import sys


def lengths_of(fasta):
    lengths = {}
    name = None
    with open(fasta) as handle:
        for line in handle:
            if line.startswith(">"):
                name = line[1:].split()[0]
                lengths[name] = 0
            elif name is not None:
                lengths[name] += len(line.strip())
    return lengths


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    lengths = lengths_of(sys.argv[1])
    out = sys.stdout
    out.write("##gff-version 3\n")
    for name, length in lengths.items():
        out.write("##sequence-region %s 1 %d\n" % (name, length))
    name = None
    with open(sys.argv[2]) as handle:
        for line in handle:
            if line.startswith(">"):
                name = line[1:].split()[0]
                continue
            words = line.split()
            if len(words) < 4 or name is None:
                continue
            gene, start, stop, frame = words[0], int(words[1]), int(words[2]), words[3]
            score = words[4] if len(words) > 4 else "."
            length = lengths[name]
            if frame.startswith("+"):
                strand, low, high = "+", start, stop
            else:
                strand, low, high = "-", stop, start
            if low > high:  # across the origin
                high += length
            out.write("\t".join([name, "Glimmer3", "CDS", str(low), str(high), score, strand,
                                 "0", "ID=%s.%s" % (name, gene)]) + "\n")


if __name__ == "__main__":
    main()
