#!/usr/bin/env python3
"""The harness's view of a genome file, read with Biopython (independently of score.py's own
reader, so that scoring the annotation against itself checks both).

usage: genome.py info GENOME           prints: records, total length, "circular" (all of them
                                        are) or "linear", "genbank" or "gff3"
       genome.py fasta GENOME OUT.fa    the sequences, named as the records are (ACCESSION.VERSION)
       genome.py gff3 GENOME OUT.gff3   every CDS of the annotation as GFF3, pseudogenes marked
                                        pseudo=true and partial ones partial=true, a CDS of
                                        several parts as lines sharing its ID, a part across the
                                        origin of a circular sequence ending past its length

GENOME is a GenBank flat file or a GFF3 file with a ##FASTA section, gzipped or not. Run with
Debian's /usr/bin/python3 (python3-biopython).
"""

import gzip
import sys

from Bio import SeqIO
from Bio.SeqFeature import CompoundLocation


def open_text(path):
    with open(path, "rb") as probe:
        gzipped = probe.read(2) == b"\x1f\x8b"
    return gzip.open(path, "rt") if gzipped else open(path)


def is_gff3(path):
    with open_text(path) as handle:
        return handle.readline().startswith("##gff-version")


def records(path):
    """(name, sequence text, circular, record or None) of each sequence."""
    if is_gff3(path):
        with open_text(path) as handle:
            for line in handle:
                if line.startswith("##FASTA"):
                    break
            for rec in SeqIO.parse(handle, "fasta"):
                yield rec.id, str(rec.seq).upper(), False, None
        return
    with open_text(path) as handle:
        for rec in SeqIO.parse(handle, "genbank"):
            circular = rec.annotations.get("topology") == "circular"
            yield rec.id, str(rec.seq).upper(), circular, rec


def cds_lines(name, length, rec):
    pseudo_tags = set()
    for f in rec.features:
        if f.type == "gene" and ("pseudo" in f.qualifiers or "pseudogene" in f.qualifiers):
            pseudo_tags.update(f.qualifiers.get("locus_tag", []))
    n = 0
    for f in rec.features:
        if f.type != "CDS":
            continue
        n += 1
        q = f.qualifiers
        attrs = ["ID=%s.cds%d" % (name, n)]
        if "pseudo" in q or "pseudogene" in q or set(q.get("locus_tag", [])) & pseudo_tags:
            attrs.append("pseudo=true")
        loc = f.location
        parts = loc.parts if isinstance(loc, CompoundLocation) else [loc]
        if any("<" in str(p) or ">" in str(p) for p in parts):
            attrs.append("partial=true")
        strand = "+" if parts[0].strand == 1 else "-"
        # Parts in the order of transcription (Biopython keeps it); join the pieces of one
        # exon cut by the origin of a circular sequence into one line ending past it.
        spans = [(int(p.start) + 1, int(p.end)) for p in parts]
        merged = []
        for s, e in spans:
            if merged:
                ps, pe = merged[-1]
                if strand == "+" and pe == length and s == 1:
                    merged[-1] = (ps, length + e)
                    continue
                if strand == "-" and ps == 1 and e == length:
                    merged[-1] = (s, length + pe)
                    continue
            merged.append((s, e))
        for s, e in merged:
            yield "\t".join([name, "annotation", "CDS", str(s), str(e), ".", strand, "0",
                             ";".join(attrs)])


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    what, path = sys.argv[1], sys.argv[2]
    if what == "info":
        n = total = 0
        circular = True
        for _, seq, circ, _ in records(path):
            n += 1
            total += len(seq)
            circular = circular and circ
        print(n, total, "circular" if circular else "linear", "gff3" if is_gff3(path) else "genbank")
    elif what == "fasta":
        with open(sys.argv[3], "w") as out:
            for name, seq, _, _ in records(path):
                out.write(">%s\n" % name)
                for i in range(0, len(seq), 70):
                    out.write(seq[i:i + 70] + "\n")
    elif what == "gff3":
        with open(sys.argv[3], "w") as out:
            out.write("##gff-version 3\n")
            if is_gff3(path):
                sys.exit("genome.py: %s is GFF3 already" % path)
            for name, seq, circular, rec in records(path):
                out.write("##sequence-region %s 1 %d\n" % (name, len(seq)))
                for line in cds_lines(name, len(seq), rec):
                    out.write(line + "\n")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
