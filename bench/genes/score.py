#!/usr/bin/env python3
"""Scores a gene finder's calls (GFF3) against an annotated genome, and prints one table row.

usage: score.py --annotation GENOME --calls CALLS.gff3 [--name TOOL] [--genome NAME]
                [--version TEXT] [--cpu SECONDS] [--header] [--details]
       score.py --header-only

GENOME is a GenBank flat file, or a GFF3 file with its sequences after a ##FASTA line (either may
be gzipped). CALLS is GFF3 (gzipped or not, "-" for standard input); its CDS lines are the calls,
lines sharing an ID being the parts of one call.

A call matches an annotated CDS when the sequence, the strand and the 3' end (the last base of
the stop codon) agree. Counted are the annotation's CDS that are neither pseudogenes nor partial,
and the calls that do not run off an edge of the sequence and do not end at the stop of a CDS that
the count leaves out. The row: annotated CDS counted, calls counted, matches, sensitivity (matches
/ annotated), specificity (matches / calls, i.e. precision), F1, start accuracy (the share of the
matched genes whose start is the annotated one), the annotated CDS shorter than 300 nt that are
matched, and the CPU time given with --cpu. --details writes to standard error what was left out
of either count and why.

Only Python's standard library is used: the script can be copied and run anywhere.
"""

import argparse
import gzip
import io
import os
import re
import sys
from collections import Counter, defaultdict

STOPS = {"TAA", "TAG", "TGA"}
# Translation table 11's start codons: a call at an edge that begins with one is complete.
STARTS = {"ATG", "GTG", "TTG", "CTG", "ATT", "ATC", "ATA"}
SHORT = 300  # nt, stop codon included
COMPLEMENT = str.maketrans("ACGTacgtNn", "TGCAtgcaNn")

COLUMNS = [  # (title, width, right-aligned)
    ("genome", 20, False), ("tool", 12, False), ("version", 12, False),
    ("annotated", 9, True), ("calls", 6, True), ("matches", 7, True),
    ("sens", 5, True), ("spec", 5, True), ("F1", 5, True), ("starts", 6, True),
    ("short found", 18, True), ("cpu s", 7, True),
]


def table_line(cells):
    out = []
    for (title, width, right), cell in zip(COLUMNS, cells):
        out.append(cell.rjust(width) if right else cell.ljust(width))
    return "| " + " | ".join(out) + " |"


def header_lines():
    rule = []
    for title, width, right in COLUMNS:
        rule.append("-" * (width - 1) + ":" if right else "-" * width)
    return [table_line([c[0] for c in COLUMNS]), "| " + " | ".join(rule) + " |"]


def open_text(path):
    if path == "-":
        return sys.stdin
    with open(path, "rb") as probe:
        gzipped = probe.read(2) == b"\x1f\x8b"
    if gzipped:
        return io.TextIOWrapper(gzip.open(path, "rb"), encoding="utf-8", errors="replace")
    return open(path, encoding="utf-8", errors="replace")


class Genome:
    """The sequences (upper case, by name) and whether each is circular."""

    def __init__(self):
        self.seq = {}
        self.circular = {}

    def length(self, name):
        return len(self.seq[name])

    def codon(self, name, strand, five):
        """The codon whose first base (on the strand) is at 1-based position `five`."""
        s = self.seq[name]
        if strand == "+":
            return s[five - 1:five + 2] if five >= 1 else ""
        if five < 3:
            return ""
        return s[five - 3:five].translate(COMPLEMENT)[::-1]


class Feature:
    """A CDS: a sequence name, a strand and its parts in the order of transcription, as 1-based
    inclusive (start, end) pairs with start <= end (end may pass the length of a circular
    sequence). `excluded` names why the count leaves it out, or is empty."""

    __slots__ = ("seqid", "strand", "parts", "excluded", "label")

    def __init__(self, seqid, strand, parts, label=""):
        self.seqid, self.strand, self.parts, self.label = seqid, strand, parts, label
        self.excluded = ""

    def five(self):
        first = self.parts[0]
        return first[0] if self.strand == "+" else first[1]

    def three(self):
        last = self.parts[-1]
        return last[1] if self.strand == "+" else last[0]

    def length(self):
        return sum(e - s + 1 for s, e in self.parts)


def wrap(position, length):
    return (position - 1) % length + 1


def off_edge(feature, genome):
    """Whether the feature runs off an end of the sequence: it reaches past one (past the end of
    a circular sequence is across its origin, which is not an edge), or it touches the first or
    last codon of the sequence there without its start (5' end) or stop (3' end)."""
    name = feature.seqid
    if name not in genome.seq:
        return False
    length = genome.length(name)
    five, three = feature.five(), feature.three()
    if min(s for s, _ in feature.parts) < 1:
        return True
    if max(e for _, e in feature.parts) > length:
        return not genome.circular.get(name)
    if feature.strand == "+":
        if five <= 3 and genome.codon(name, "+", five) not in STARTS:
            return True
        if three >= length - 2 and genome.codon(name, "+", three - 2) not in STOPS:
            return True
    else:
        if five >= length - 2 and genome.codon(name, "-", five) not in STARTS:
            return True
        if three <= 3 and genome.codon(name, "-", three + 2) not in STOPS:
            return True
    return False


# ---------------------------------------------------------------- GenBank

def parse_location(text):
    """A GenBank location as (strand, parts in transcription order, partial, remote)."""
    pos = 0
    partial = False
    remote = False

    def expect(s):
        nonlocal pos
        if not text.startswith(s, pos):
            raise ValueError("bad location %r at %d" % (text, pos))
        pos += len(s)

    def number():
        nonlocal pos, partial
        if pos < len(text) and text[pos] in "<>":
            partial = True
            pos += 1
        m = re.compile(r"\d+").match(text, pos)
        if not m:
            raise ValueError("bad location %r at %d" % (text, pos))
        pos = m.end()
        return int(m.group())

    def node():
        """A list of (start, end, strand) in transcription order."""
        nonlocal pos, remote
        for op in ("complement(", "join(", "order(", "bond("):
            if text.startswith(op, pos):
                pos += len(op)
                items = [node()]
                while text.startswith(",", pos):
                    pos += 1
                    items.append(node())
                expect(")")
                if op == "complement(":
                    if len(items) != 1:
                        raise ValueError("bad location %r" % text)
                    return [(s, e, "-" if d == "+" else "+") for s, e, d in reversed(items[0])]
                return [part for item in items for part in item]
        m = re.compile(r"[A-Za-z][\w.]*:").match(text, pos)
        if m:
            remote = True
            pos = m.end()
        start = number()
        end = start
        if text.startswith("..", pos):
            pos += 2
            end = number()
        elif text.startswith("^", pos) or text.startswith(".", pos):
            pos += 1
            number()
            partial = True  # between two bases, or one base of a range: no CDS
        return [(start, end, "+")]

    parts = node()
    if pos != len(text):
        raise ValueError("bad location %r" % text)
    strands = {d for _, _, d in parts}
    strand = strands.pop() if len(strands) == 1 else "?"
    return strand, [(min(s, e), max(s, e)) for s, e, _ in parts], partial, remote


def read_genbank(lines, genome):
    """The CDS of a GenBank flat file, with the sequences into `genome`."""
    features = []
    pseudo_genes = set()  # (record, qualifier, value) of gene features marked pseudo
    strip = str.maketrans("", "", "0123456789 \t\r\n/")
    record = {}

    def finish_record():
        name = record.get("version") or record.get("accession") or record.get("locus")
        if name is None:
            return
        genome.seq[name] = "".join(record["sequence"]).translate(strip).upper()
        genome.circular[name] = record["circular"]
        for key, location, quals, _, _ in record["features"]:
            if key == "gene":
                if "pseudo" in quals or "pseudogene" in quals:
                    for q in ("locus_tag", "gene"):
                        if q in quals:
                            pseudo_genes.add((name, q, quals[q]))
            elif key == "CDS":
                strand, parts, partial, remote = parse_location(location)
                f = Feature(name, strand, parts, quals.get("locus_tag") or location)
                features.append((f, quals, partial, remote))

    section = None
    current = None  # [key, location, qualifiers, open quoted qualifier, in the location]
    for line in lines:
        if section == "origin":
            if line.startswith("//"):
                section = None
            else:
                record["sequence"].append(line)
            continue
        if line.startswith("LOCUS"):
            finish_record()
            words = line.split()
            record = {"locus": words[1] if len(words) > 1 else "", "sequence": [],
                      "circular": "circular" in (w.lower() for w in words[2:]), "features": []}
            section = None
            continue
        if line[:1] not in (" ", "\t", "\n", ""):  # a new top-level section
            section = None
            words = line.split()
            if words[0] == "FEATURES":
                section = "features"
            elif words[0] == "ORIGIN":
                section = "origin"
            elif words[0] in ("ACCESSION", "VERSION") and len(words) > 1:
                record.setdefault(words[0].lower(), words[1])
            continue
        if section != "features":
            continue
        key = line[5:21].strip()
        text = line[21:].strip()
        if key:
            current = [key, text, {}, None, True]
            record["features"].append(current)
        elif current is None:
            continue
        elif current[3] is not None:  # inside a quoted value
            quals = current[2]
            quals[current[3]] += " " + text.rstrip('"')
            if text.endswith('"'):
                current[3] = None
        elif text.startswith("/"):
            current[4] = False
            qname, eq, value = text[1:].partition("=")
            if eq and value.startswith('"'):
                closed = len(value) > 1 and value.endswith('"')
                current[2].setdefault(qname, value[1:-1] if closed else value[1:])
                if not closed:
                    current[3] = qname
            else:
                current[2].setdefault(qname, value)
        elif current[4]:
            current[1] += text
    finish_record()  # the last record

    result = []
    for f, quals, partial, remote in features:
        if f.strand == "?" or remote:
            f.excluded = "odd location"
        elif "pseudo" in quals or "pseudogene" in quals or any(
                (f.seqid, q, quals[q]) in pseudo_genes for q in ("locus_tag", "gene") if q in quals):
            f.excluded = "pseudogene"
        elif partial:
            f.excluded = "partial"
        result.append(f)
    return result


# ---------------------------------------------------------------- GFF3

def decode(value):
    return re.sub(r"%([0-9A-Fa-f]{2})", lambda m: chr(int(m.group(1), 16)), value)


def read_gff3(lines, genome, calls=False):
    """The CDS of a GFF3 file; its ##FASTA sequences go into `genome`, unless these are `calls`,
    whose sequences come from the annotation and whose pseudo marks do not matter."""
    groups = {}  # key -> [seqid, strand, parts, attributes]
    order = []
    types = {}  # ID -> (type, attributes)
    circular = set()
    lengths = {}
    in_fasta = False
    name = None
    chunks = []
    anonymous = 0
    for line in lines:
        if in_fasta:
            if line.startswith(">"):
                if name is not None and not calls:
                    genome.seq[name] = "".join(chunks).replace(" ", "").upper()
                name = line[1:].split()[0] if line[1:].split() else ""
                chunks = []
            else:
                chunks.append(line.strip())
            continue
        if line.startswith("#"):
            if line.startswith("##FASTA"):
                in_fasta = True
            elif line.startswith("##sequence-region"):
                words = line.split()
                if len(words) >= 4:
                    lengths[words[1]] = int(words[3])
            continue
        if line.startswith(">"):  # FASTA without the ##FASTA line
            in_fasta = True
            name = line[1:].split()[0]
            chunks = []
            continue
        cols = line.rstrip("\n").split("\t")
        if len(cols) < 9:
            continue
        seqid, _, ftype, start, end, _, strand, _, attr_text = cols[:9]
        attrs = {}
        for item in attr_text.split(";"):
            k, eq, v = item.strip().partition("=")
            if eq:
                attrs[k] = decode(v)
        if attrs.get("Is_circular", "").lower() == "true":
            circular.add(seqid)
        if "ID" in attrs:
            types.setdefault(attrs["ID"], (ftype, attrs))
        if ftype != "CDS":
            continue
        try:
            s, e = int(start), int(end)
        except ValueError:
            continue
        key = attrs.get("ID")
        if key is None:
            anonymous += 1
            key = "\0%d" % anonymous
        key = (seqid, key)
        if key not in groups:
            groups[key] = [seqid, strand, [], attrs]
            order.append(key)
        groups[key][2].append((s, e))
    if in_fasta and name is not None and not calls:
        genome.seq[name] = "".join(chunks).replace(" ", "").upper()
    for seqid in list(genome.seq) + list(lengths):
        genome.circular.setdefault(seqid, seqid in circular)

    features = []
    for key in order:
        seqid, strand, parts, attrs = groups[key]
        length = len(genome.seq[seqid]) if seqid in genome.seq else lengths.get(seqid)
        is_circular = genome.circular.get(seqid, False)
        fixed = []
        for s, e in parts:
            if s > e:
                if is_circular and length:
                    e += length  # across the origin
                else:
                    s, e = e, s
            fixed.append((s, e))
        fixed.sort()
        if is_circular and length and len(fixed) > 1:
            # Parts on both sides of the origin: start after the widest gap between them.
            gaps = [(fixed[(i + 1) % len(fixed)][0] - fixed[i][1]) % length
                    for i in range(len(fixed))]
            first = (max(range(len(fixed)), key=lambda i: gaps[i]) + 1) % len(fixed)
            fixed = fixed[first:] + [(s + length, e + length) for s, e in fixed[:first]]
        if strand == "-":
            fixed.reverse()
        f = Feature(seqid, strand, fixed, attrs.get("ID", ""))
        chain = [attrs]
        parent = attrs.get("Parent")
        seen = set()
        while parent and parent not in seen and len(chain) < 10:
            seen.add(parent)
            ptype, pattrs = types.get(parent.split(",")[0], (None, None))
            if pattrs is None:
                break
            chain.append(dict(pattrs, **{"\0type": ptype}))
            parent = pattrs.get("Parent")
        if strand not in "+-" or not strand:
            f.excluded = "odd location"
        elif not calls and any(a.get("pseudo", "").lower() == "true"
                               or a.get("\0type") == "pseudogene"
                               or a.get("gene_biotype") == "pseudogene" for a in chain):
            f.excluded = "pseudogene"
        elif any(a.get("partial", "").lower() in ("true", "10", "01", "11")
                 or "start_range" in a or "end_range" in a for a in chain):
            f.excluded = "partial"
        features.append(f)
    return features


# ---------------------------------------------------------------- scoring

def read_annotation(path):
    genome = Genome()
    with open_text(path) as handle:
        first = ""
        for first in handle:
            if first.strip():
                break
        lines = _chain([first], handle)
        if first.startswith("LOCUS"):
            features = read_genbank(lines, genome)
        elif first.startswith("##gff-version") or "\t" in first:
            features = read_gff3(lines, genome)
        else:
            sys.exit("score.py: %s: neither GenBank nor GFF3" % path)
    if not genome.seq:
        sys.exit("score.py: %s: no sequences in it" % path)
    for f in features:
        if f.seqid not in genome.seq:
            f.excluded = f.excluded or "no sequence"
        elif not f.excluded and off_edge(f, genome):
            f.excluded = "partial"
    return genome, features


def _chain(first, rest):
    yield from first
    yield from rest


def key_of(f, genome):
    return (f.seqid, f.strand, wrap(f.three(), genome.length(f.seqid)))


def score(genome, annotation, calls):
    """The counts of the row, and a Counter of what was left out of them and why."""
    counted = {}  # key -> [feature...]
    excluded_keys = set()
    why = Counter()
    for f in annotation:
        if f.excluded:
            why["annotation: " + f.excluded] += 1
            if f.seqid in genome.seq and f.strand in ("+", "-"):
                excluded_keys.add(key_of(f, genome))
        else:
            counted.setdefault(key_of(f, genome), []).append(f)
    why["annotation: CDS in the file"] = len(annotation)
    duplicates = sum(len(v) - 1 for v in counted.values())
    if duplicates:
        why["annotation: CDS sharing the 3' end of another (one gene)"] += duplicates

    kept = defaultdict(list)
    n_calls = 0
    unknown = Counter()
    for c in calls:
        if c.seqid not in genome.seq:
            unknown[c.seqid] += 1
            n_calls += 1  # counted, matching nothing
            continue
        if c.strand not in ("+", "-"):
            why["calls: without a strand"] += 1
            continue
        if c.excluded:
            why["calls: marked partial"] += 1
            continue
        if off_edge(c, genome):
            why["calls: run off an edge (no partial mark)"] += 1
            continue
        k = key_of(c, genome)
        if k not in counted and k in excluded_keys:
            why["calls: at the stop of a CDS left out"] += 1
            continue
        n_calls += 1
        kept[k].append(c)
    if unknown:
        why["calls: on a sequence the genome lacks (counted, unmatched)"] += sum(unknown.values())
        print("score.py: warning: %d calls on sequences not in the annotation, such as %s"
              % (sum(unknown.values()), ", ".join(list(unknown)[:3])), file=sys.stderr)
    dup_calls = sum(len(v) - 1 for v in kept.values())
    if dup_calls:
        why["calls: sharing the 3' end of another call (counted)"] += dup_calls

    matches = starts = 0
    short_total = short_found = 0
    for k, genes in counted.items():
        is_short = max(g.length() for g in genes) < SHORT
        short_total += is_short
        if k not in kept:
            continue
        matches += 1
        short_found += is_short
        length = genome.length(k[0])
        wanted = {wrap(g.five(), length) for g in genes}
        if any(wrap(c.five(), length) in wanted for c in kept[k]):
            starts += 1
    return dict(annotated=len(counted), calls=n_calls, matches=matches, starts=starts,
                short_total=short_total, short_found=short_found), why


def ratio(a, b):
    return "%.3f" % (a / b) if b else "-"


def row(genome_name, tool, version, r, cpu):
    sens = r["matches"] / r["annotated"] if r["annotated"] else 0.0
    spec = r["matches"] / r["calls"] if r["calls"] else 0.0
    f1 = "%.3f" % (2 * sens * spec / (sens + spec)) if sens + spec > 0 else "-"
    short = "%d of %d %s" % (r["short_found"], r["short_total"],
                             ratio(r["short_found"], r["short_total"]))
    return table_line([genome_name, tool, version, str(r["annotated"]), str(r["calls"]),
                       str(r["matches"]), ratio(r["matches"], r["annotated"]),
                       ratio(r["matches"], r["calls"]), f1, ratio(r["starts"], r["matches"]),
                       short, cpu])


def genome_name_of(path):
    base = os.path.basename(path)
    for ext in (".gz", ".gbk", ".gb", ".gbff", ".genbank", ".gff3", ".gff"):
        if base.endswith(ext):
            base = base[:-len(ext)]
    return base


def main():
    ap = argparse.ArgumentParser(usage=argparse.SUPPRESS, description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--annotation", help="GenBank or GFF3+FASTA genome (may be gzipped)")
    ap.add_argument("--calls", help="the calls, GFF3 (may be gzipped; - for standard input)")
    ap.add_argument("--name", help="the tool's name in the row (default: the calls' file name)")
    ap.add_argument("--genome", help="the genome's name in the row (default: the file's name)")
    ap.add_argument("--version", default="-", help="the tool's version in the row")
    ap.add_argument("--cpu", default="-", help="the CPU seconds to print in the row")
    ap.add_argument("--header", action="store_true", help="print the table's header first")
    ap.add_argument("--header-only", action="store_true", help="print the header alone")
    ap.add_argument("--details", action="store_true",
                    help="write to standard error what either count left out, and why")
    args = ap.parse_args()
    if args.header_only:
        print("\n".join(header_lines()))
        return
    if not args.annotation or not args.calls:
        ap.error("--annotation and --calls are required")
    genome, annotation = read_annotation(args.annotation)
    with open_text(args.calls) as handle:  # the calls' own ##FASTA section is skipped
        calls = read_gff3(handle, genome, calls=True)
    tool = args.name or genome_name_of(args.calls)
    name = args.genome or genome_name_of(args.annotation)
    result, why = score(genome, annotation, calls)
    cpu = args.cpu
    try:
        cpu = "%.2f" % float(cpu)
    except ValueError:
        pass
    if args.header:
        print("\n".join(header_lines()))
    print(row(name, tool, args.version, result, cpu), flush=True)
    if args.details:
        print("%s, %s:" % (name, tool), file=sys.stderr)
        for reason, n in sorted(why.items()):
            print("  %s: %d" % (reason, n), file=sys.stderr)


if __name__ == "__main__":
    main()
