#!/usr/bin/env python3
"""The scorer's coordinate rules on a small made-up genome, where the real ones have no example:
genes across the origin of a circular sequence (as a GenBank join, as GFF3 lines on both sides of
the origin, as one GFF3 line ending past the length, and as Glimmer writes them), a programmed
frameshift, calls that run off an edge with and without a partial mark, and calls ending at the
stop of a pseudogene or of a partial CDS.

usage: /usr/bin/python3 bench/genes/test_score.py
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import score  # noqa: E402

CIRCLE = "A" * 60
LINE = "ATG" + "C" * 54 + "TAA"  # a start at the first base, a stop at the last three


def genbank_record(name, topology, seq, features):
    lines = ["LOCUS       %s %d bp    DNA     %s   BCT 01-JAN-2000" % (name, len(seq), topology),
             "ACCESSION   %s" % name.split(".")[0], "VERSION     %s" % name,
             "FEATURES             Location/Qualifiers"]
    for key, location, quals in features:
        lines.append("     %-16s%s" % (key, location))
        lines.extend("                     " + q for q in quals)
    lines.append("ORIGIN")
    for i in range(0, len(seq), 60):
        lines.append("%9d %s" % (i + 1, seq[i:i + 60].lower()))
    lines.append("//")
    return "\n".join(lines) + "\n"


GENBANK = genbank_record("C1.1", "circular", CIRCLE, [
    ("CDS", "join(50..60,1..10)", ['/locus_tag="c_plus"']),
    ("CDS", "complement(join(55..60,\n                     1..12))", ['/locus_tag="c_minus"']),
    ("CDS", "complement(20..40)", ['/locus_tag="c_plain"', '/note="a note that goes on',
                                   'over two lines"']),
    ("gene", "22..31", ['/locus_tag="c_pseudo"', "/pseudo"]),
    ("CDS", "22..31", ['/locus_tag="c_pseudo"']),
]) + genbank_record("L1.1", "linear", LINE, [
    ("CDS", "<1..30", ['/locus_tag="l_partial"']),
    ("CDS", "join(4..15,15..27)", ['/locus_tag="l_shift"', "/ribosomal_slippage"]),
])

# The same annotation as GFF3: the circular genes as lines on either side of the origin.
GFF3 = "\n".join([
    "##gff-version 3",
    "C1.1\tx\tregion\t1\t60\t.\t+\t.\tID=C1;Is_circular=true",
    "C1.1\tx\tCDS\t1\t10\t.\t+\t0\tID=c_plus",
    "C1.1\tx\tCDS\t50\t60\t.\t+\t0\tID=c_plus",
    "C1.1\tx\tCDS\t55\t60\t.\t-\t0\tID=c_minus",
    "C1.1\tx\tCDS\t1\t12\t.\t-\t0\tID=c_minus",
    "C1.1\tx\tCDS\t20\t40\t.\t-\t0\tID=c_plain",
    "C1.1\tx\tpseudogene\t22\t31\t.\t+\t.\tID=g_pseudo",
    "C1.1\tx\tCDS\t22\t31\t.\t+\t0\tID=c_pseudo;Parent=g_pseudo",
    "L1.1\tx\tCDS\t1\t30\t.\t+\t0\tID=l_partial;partial=true;start_range=.,1",
    "L1.1\tx\tCDS\t15\t27\t.\t+\t0\tID=l_shift",
    "L1.1\tx\tCDS\t4\t15\t.\t+\t0\tID=l_shift",
    "##FASTA", ">C1.1", CIRCLE, ">L1.1", LINE, ""])

CALLS = [  # (GFF3 line, what becomes of it)
    ("C1.1\tt\tCDS\t50\t70\t.\t+\t0\tID=a", "match, start right: across the origin"),
    ("C1.1\tt\tCDS\t55\t72\t.\t-\t0\tID=b", "match, start right: across the origin, minus"),
    ("C1.1\tt\tCDS\t20\t37\t.\t-\t0\tID=c", "match, start wrong: the 3' end is the low one"),
    ("C1.1\tt\tCDS\t25\t31\t.\t+\t0\tID=d", "left out: the stop of a pseudogene"),
    ("C1.1\tt\tCDS\t20\t40\t.\t+\t0\tID=e", "unmatched: the other strand"),
    ("L1.1\tt\tCDS\t7\t30\t.\t+\t0\tID=f", "left out: the stop of a partial CDS"),
    ("L1.1\tt\tCDS\t2\t22\t.\t+\t0\tID=g", "left out: off the edge, no start at base 2"),
    ("L1.1\tt\tCDS\t45\t60\t.\t-\t0\tID=h", "left out: off the edge, no start at the end"),
    ("L1.1\tt\tCDS\t40\t51\t.\t-\t0\tID=i;partial=10", "left out: marked partial"),
    ("L1.1\tt\tCDS\t6\t27\t.\t+\t0\tID=j", "match, start wrong: the frameshift's stop"),
    ("L1.1\tt\tCDS\t1\t9\t.\t+\t0\tID=k;partial=00", "unmatched: starts at base 1 with ATG"),
    ("X9.1\tt\tCDS\t1\t9\t.\t+\t0\tID=l", "unmatched: a sequence the genome lacks"),
]
EXPECTED = dict(annotated=4, calls=7, matches=4, starts=2, short_total=4, short_found=4)


class ScoreTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as out:
            out.write(text)
        return path

    def scored(self, annotation, calls_text):
        genome, features = score.read_annotation(annotation)
        calls = score.read_gff3(calls_text.splitlines(True), genome, calls=True)
        return score.score(genome, features, calls)

    def test_calls_against_either_form_of_the_annotation(self):
        calls = "##gff-version 3\n" + "".join(line + "\n" for line, _ in CALLS)
        for name, text in (("a.gbk", GENBANK), ("a.gff3", GFF3)):
            with self.subTest(annotation=name):
                with open(os.devnull, "w") as quiet:
                    stderr, sys.stderr = sys.stderr, quiet
                    try:
                        result, why = self.scored(self.write(name, text), calls)
                    finally:
                        sys.stderr = stderr
                self.assertEqual(result, EXPECTED)
                self.assertEqual(why["annotation: pseudogene"], 1)
                self.assertEqual(why["annotation: partial"], 1)
                self.assertEqual(why["calls: at the stop of a CDS left out"], 2)
                self.assertEqual(why["calls: run off an edge (no partial mark)"], 2)
                self.assertEqual(why["calls: marked partial"], 1)

    def test_each_call_alone(self):
        path = self.write("a.gbk", GENBANK)
        for line, fate in CALLS:
            with self.subTest(call=line.split("\t")[-1], fate=fate):
                with open(os.devnull, "w") as quiet:
                    stderr, sys.stderr = sys.stderr, quiet
                    try:
                        result, _ = self.scored(path, line + "\n")
                    finally:
                        sys.stderr = stderr
                self.assertEqual(result["calls"], 0 if fate.startswith("left out") else 1)
                self.assertEqual(result["matches"], 1 if fate.startswith("match") else 0)
                self.assertEqual(result["starts"], 1 if "start right" in fate else 0)

    def test_glimmer_predictions_across_the_origin(self):
        fasta = self.write("g.fa", ">C1.1 circular\n%s\n" % CIRCLE)
        predict = self.write("g.predict", ">C1.1 circular\n"
                             "orf00001       50       10  +2     3.1\n"
                             "orf00002       12       55  -1     2.0\n"
                             "orf00003       40       20  -3     1.0\n")
        gff3 = subprocess.run([sys.executable, os.path.join(HERE, "glimmer_gff3.py"), fasta,
                               predict], check=True, capture_output=True, text=True).stdout
        spans = [tuple(line.split("\t")[3:5]) + (line.split("\t")[6],)
                 for line in gff3.splitlines() if not line.startswith("#")]
        self.assertEqual(spans, [("50", "70", "+"), ("55", "72", "-"), ("20", "40", "-")])
        result, _ = self.scored(self.write("a.gbk", GENBANK), gff3)
        self.assertEqual((result["calls"], result["matches"], result["starts"]), (3, 3, 3))

    def test_annotation_against_itself_through_biopython(self):
        gbk = self.write("a.gbk", GENBANK)
        out = os.path.join(self.dir.name, "self.gff3")
        try:
            subprocess.run(["/usr/bin/python3", os.path.join(HERE, "genome.py"), "gff3", gbk, out],
                           check=True, capture_output=True)
        except (OSError, subprocess.CalledProcessError):
            self.skipTest("no Biopython under /usr/bin/python3")
        with open(out) as handle:
            result, _ = self.scored(gbk, handle.read())
        self.assertEqual((result["annotated"], result["calls"], result["matches"],
                          result["starts"]), (4, 4, 4, 4))


if __name__ == "__main__":
    unittest.main()
