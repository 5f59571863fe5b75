#!/usr/bin/env python3
"""Writes synthetic.gbk and synthetic.embl: the same two records (one circular) in both formats,
with CDS chosen to show each case of the extractor. Run from anywhere; output is deterministic."""
import os
here = os.path.dirname(os.path.abspath(__file__))
import random
random.seed(14)
def rc(s): return s[::-1].translate(str.maketrans("ACGT","TGCA"))
# Filler without stop codons in any frame would be overkill; any letters do.
seq = [random.choice("ACGT") for _ in range(300)]
def put(pos1, s):
    for i, c in enumerate(s): seq[pos1 - 1 + i] = c
put(21, "ATGAAACGTGCTGGTCTGCCAGAATAA")
put(61, rc("ATGTCTGATCCGGCAAAACTGGGCTGA"))
put(101, "ATGGCAGAAACC"); put(121, "GTTCGTAAAGGCTAG")
put(151, "CATGCCGCGTGAATTTAAAGCGGGCTAA")
put(191, "ATGCCGCGTGAATTTAAAGCGGGCTAA")
put(221, "GCCGCGTGAATTTAAAGCGGGCTGCTAA")
put(251, "ATGAAATAGGCTGCTGCTGCTGCTTAA")
h = "ATGGCTCGTGAAGCAGTCTCTGCGTAA"; put(291, h[:10]); put(1, h[10:])
seq1 = "".join(seq).lower()
seq2 = [random.choice("ACGT") for _ in range(120)]
s2 = "ATGTGGTGAAAACGTGCTGGTCTGTAA"
for i, c in enumerate(s2): seq2[30 + i] = c
seq2 = "".join(seq2).lower()

feat1 = [
 ("source", "1..300", ['/organism="synthetic construct"', '/mol_type="genomic DNA"']),
 ("gene", "21..47", ['/locus_tag="SYN_0001"', '/gene="synA"']),
 ("CDS", "21..47", ['/locus_tag="SYN_0001"', '/gene="synA"', '/codon_start=1', '/transl_table=11',
                    '/product="first protein, with a note that runs over',
                    'two lines and holds a "" quote"', '/translation="MKRAGLPE"']),
 ("CDS", "complement(61..87)", ['/locus_tag="SYN_0002"']),
 ("gene", "101..135", ['/locus_tag="SYN_0003"']),
 ("CDS", "join(101..112,\n121..135)", ['/locus_tag="SYN_0003"']),
 ("CDS", "151..178", ['/gene="synD"', '/codon_start=2']),
 ("CDS", "191..217", ['/locus_tag="SYN_0005"', '/pseudo']),
 ("CDS", "<221..247", ['/locus_tag="SYN_0006"', '/codon_start=2']),
 ("CDS", "251..277", ['/locus_tag="SYN_0007"']),
 ("misc_feature", "280^281", ['/note="a site"']),
 ("CDS", "join(291..300,1..17)", ['/locus_tag="SYN_0008"']),
]
feat2 = [
 ("gene", "1..20", ['/locus_tag="SYN_0009"']),
 ("CDS", "31..57", ['/locus_tag="SYN_0010"', '/transl_table=4']),
 ("tRNA", "complement(80..100)", ['/locus_tag="SYN_0011"']),
]
def gb_record(name, acc, seq, topo, feats):
    out = [f"LOCUS       {name:<16}{len(seq):>11} bp    DNA     {topo:<8} BCT 01-JAN-2000",
           "DEFINITION  Synthetic record for tests.", f"ACCESSION   {acc}", f"VERSION     {acc}.1",
           "FEATURES             Location/Qualifiers"]
    for key, loc, quals in feats:
        locs = loc.split("\n")
        out.append(f"     {key:<16}{locs[0]}")
        for l in locs[1:]: out.append(" " * 21 + l)
        for q in quals: out.append(" " * 21 + q)
    out.append("ORIGIN")
    for i in range(0, len(seq), 60):
        chunk = seq[i:i+60]
        out.append(f"{i+1:>9} " + " ".join(chunk[j:j+10] for j in range(0, len(chunk), 10)))
    out.append("//")
    return "\n".join(out) + "\n"
def embl_record(acc, seq, topo, feats):
    out = [f"ID   {acc}; SV 1; {topo}; genomic DNA; STD; SYN; {len(seq)} BP.", "XX", f"AC   {acc};", "XX",
           "DE   Synthetic record for tests.", "XX", "FH   Key             Location/Qualifiers", "FH"]
    for key, loc, quals in feats:
        locs = loc.split("\n")
        out.append(f"FT   {key:<16}{locs[0]}")
        for l in locs[1:]: out.append("FT" + " " * 19 + l)
        for q in quals: out.append("FT" + " " * 19 + q)
    out.append("XX")
    out.append(f"SQ   Sequence {len(seq)} BP; 0 A; 0 C; 0 G; 0 T; 0 other;")
    for i in range(0, len(seq), 60):
        chunk = seq[i:i+60]
        body = " ".join(chunk[j:j+10] for j in range(0, len(chunk), 10))
        out.append(f"     {body:<66}{min(i+60, len(seq)):>9}")
    out.append("//")
    return "\n".join(out) + "\n"
open(os.path.join(here, "synthetic.gbk"), "w").write(
    gb_record("SYN1", "SYN1", seq1, "circular", feat1) + gb_record("SYN2", "SYN2", seq2, "linear", feat2))
open(os.path.join(here, "synthetic.embl"), "w").write(
    embl_record("SYN1", seq1, "circular", feat1) + embl_record("SYN2", seq2, "linear", feat2))
