#!/usr/bin/env python3
"""How well a training set built by `tallyprep --orfs` agrees with an annotation.

    orf_agreement.py ANNOTATION.gbk[.gz] PREFIX

Prints the share of ORFs in PREFIX.coding.fa that end at the stop codon of an annotated CDS on the
same strand, and the share of the bases of PREFIX.noncoding.fa that lie inside an annotated CDS
(either strand). Every CDS of the file counts, pseudogenes and partial ones included.
"""
import gzip
import re
import sys


def read_cds(path):
    """(seqid, strand) -> set of 3' ends (1-based last base); seqid -> list of (start, end)."""
    opener = gzip.open if path.endswith(".gz") else open
    stops, spans = {}, {}
    seqid = None
    key, location = None, None

    def finish():
        if key != "CDS" or location is None:
            return
        numbers = [int(n) for n in re.findall(r"\d+", re.sub(r"[A-Za-z_]+\w*\.\d+:", "", location))]
        if not numbers:
            return
        strand = "-" if location.startswith("complement") else "+"
        # The 3' end: the highest coordinate of the last part on the direct strand, the lowest of
        # the first part on the complementary one.
        end = numbers[-1] if strand == "+" else numbers[0]
        stops.setdefault((seqid, strand), set()).add(end)
        pairs = re.findall(r"(\d+)\.\.>?(\d+)", location)
        for a, b in pairs:
            spans.setdefault(seqid, []).append((int(a), int(b)))

    with opener(path, "rt") as f:
        in_features = False
        for line in f:
            if line.startswith("VERSION"):
                seqid = line.split()[1]
            elif line.startswith("FEATURES"):
                in_features = True
            elif in_features and line.startswith("     ") and line[5] != " ":
                finish()
                key, location = line[5:21].strip(), line[21:].strip()
            elif in_features and line.startswith(" " * 21) and key and not line[21:].startswith("/") \
                    and location is not None and location.count("(") > location.count(")"):
                location += line.strip()
            elif in_features and line.startswith(" " * 21) and line[21:].startswith("/"):
                finish()
                key, location = None, None
            elif not line.startswith(" "):
                finish()
                key, location = None, None
                in_features = line.startswith("FEATURES")
    return stops, spans


def main():
    annotation, prefix = sys.argv[1], sys.argv[2]
    stops, spans = read_cds(annotation)
    header = re.compile(r"^>\S+ (\S+):(\d+)-(\d+)\(([+-])\)")
    orfs = hits = 0
    with open(prefix + ".coding.fa") as f:
        for line in f:
            m = header.match(line)
            if not m:
                continue
            seqid, start, end, strand = m.group(1), int(m.group(2)), int(m.group(3)), m.group(4)
            orfs += 1
            three_prime = end if strand == "+" else start
            hits += three_prime in stops.get((seqid, strand), ())
    # Coverage of annotated CDS per sequence, as sorted merged intervals.
    merged = {}
    for seqid, pairs in spans.items():
        out = []
        for a, b in sorted(pairs):
            if out and a <= out[-1][1] + 1:
                out[-1][1] = max(out[-1][1], b)
            else:
                out.append([a, b])
        merged[seqid] = out
    bases = inside = 0
    stretch = re.compile(r"^>(\S+):(\d+)-(\d+)")
    with open(prefix + ".noncoding.fa") as f:
        for line in f:
            m = stretch.match(line)
            if not m:
                continue
            seqid, a, b = m.group(1), int(m.group(2)), int(m.group(3))
            bases += b - a + 1
            for lo, hi in merged.get(seqid, ()):
                if hi < a or lo > b:
                    continue
                inside += min(hi, b) - max(lo, a) + 1
    print(f"ORFs kept: {orfs}; ending at an annotated stop on the same strand: {hits} "
          f"({100.0 * hits / max(orfs, 1):.1f} %)")
    print(f"non-coding bases: {bases}; inside annotated CDS: {inside} "
          f"({100.0 * inside / max(bases, 1):.1f} %)")


if __name__ == "__main__":
    main()
