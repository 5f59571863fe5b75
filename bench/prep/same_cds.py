#!/usr/bin/env python3
"""Whether two FASTA files hold the same sequences, whatever their headers, order and line length.

    same_cds.py A.fa B.fa [EXPECTED_ONLY_IN_B]

Prints how many sequences (counted with repeats, compared without regard to case) are in both,
only in A and only in B. With EXPECTED_ONLY_IN_B, the status is 0 when nothing is only in A and
exactly that many are only in B, else 1.
"""
import collections
import hashlib
import sys


def sequences(path):
    """A multiset of the digests of the file's sequences."""
    found = collections.Counter()
    parts = None  # lines of the record being read; None before the first header
    with open(path, "rb") as f:
        for line in f:
            if line.startswith(b">"):
                if parts is not None:
                    found[digest(parts)] += 1
                parts = []
            elif parts is not None:
                parts.append(line.strip())
    if parts is not None:
        found[digest(parts)] += 1
    return found


def digest(parts):
    return hashlib.blake2b(b"".join(parts).upper(), digest_size=16).digest()


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    a, b = sequences(sys.argv[1]), sequences(sys.argv[2])
    both = sum((a & b).values())
    only_a = sum((a - b).values())
    only_b = sum((b - a).values())
    print(f"sequences in both: {both}, only in {sys.argv[1]}: {only_a}, only in {sys.argv[2]}: {only_b}")
    if len(sys.argv) == 4:
        expected = int(sys.argv[3])
        if only_a != 0 or only_b != expected:
            print(f"expected 0 only in the first and {expected} only in the second", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
