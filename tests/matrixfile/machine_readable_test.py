#!/usr/bin/env python3
"""tallyshow --tsv and tallyhead --json as a script reads them: Python's csv and json modules
parse the output, and every TSV value is the float the matrix file holds, floored at 1e-6.
The file is decoded here independently of the matrix library.

usage: machine_readable_test.py TALLYSHOW TALLYHEAD MATRIX_FIXTURE_TOOL
"""
import csv
import io
import json
import os
import struct
import subprocess
import sys
import tempfile

TABLES = ["DCIP", "CCIP", "DNIP", "CNIP", "DCTM", "CCTM", "DNTM", "CNTM"]
FLOOR = struct.unpack(">f", struct.pack(">f", 1e-6))[0]


def f32(x):
    return struct.unpack(">f", struct.pack(">f", x))[0]


def decode(data):
    """The order and the eight tables of a file of either encoding, as lists of floats."""
    tables, order = {}, 0
    if data[:4] == b"FORM":
        at = 12
        while at + 8 <= len(data):
            tag, size = data[at:at + 4].decode("latin-1"), struct.unpack(">I", data[at + 4:at + 8])[0]
            payload = data[at + 8:at + 8 + size]
            if tag == "ORDM":
                order = struct.unpack(">i", payload)[0]
            elif tag in TABLES:
                tables[tag] = list(struct.unpack(">%df" % (size // 4), payload))
            at += 8 + size + (size & 1)
    else:
        at = 24
        while at + 12 <= len(data):
            tag = data[at + 4:at + 8].decode("latin-1")
            size = struct.unpack(">I", data[at + 8:at + 12])[0]
            payload = data[at + 12:at + 12 + size]
            if tag == "ORDM":
                order = struct.unpack(">i", payload)[0]
            elif tag in TABLES:
                n = struct.unpack(">I", payload[:4])[0]
                tables[tag] = list(struct.unpack(">%df" % n, payload[4:4 + 4 * n]))
            at += 12 + size
    return order, tables


def expected_rows(order, t):
    ni, nt = 4 ** order, 4 ** (order + 1)

    def word(v):
        return "".join("TCAG"[(v >> (2 * (order - 1 - i))) & 3] for i in range(order))

    rows = []
    for section, coding, noncoding, n in (("transition", "CTM", "NTM", nt), ("initial", "CIP", "NIP", ni)):
        for strand, s in (("+", "D"), ("-", "C")):
            c, nc = t[s + coding], t[s + noncoding]
            for j in range(n):
                context = word(j >> 2) if section == "transition" else word(j)
                nxt = "TCAG"[j & 3] if section == "transition" else ""
                values = [c[j], c[n + j], c[2 * n + j], nc[j]]
                rows.append([section, strand, context, nxt] + [max(v, FLOOR) for v in values])
    return rows


def run(*args):
    result = subprocess.run(args, capture_output=True, check=False)
    return result.returncode, result.stdout.decode("utf-8")


def main():
    tallyshow, tallyhead, fixture_tool = sys.argv[1:4]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for order, encoding in ((2, "xdr"), (1, "iff"), (0, "xdr")):
            path = os.path.join(tmp, "m%d-%s.mat" % (order, encoding))
            subprocess.run([fixture_tool, str(order), str(7 + order), encoding, path], check=True)
            paths.append((path, order, encoding))

        for path, order, encoding in paths:
            status, out = run(tallyshow, "--tsv", path)
            rows = list(csv.reader(io.StringIO(out), delimiter="\t"))
            if status != 0 or rows[0] != ["section", "strand", "context", "next", "frame0",
                                          "frame1", "frame2", "noncoding"]:
                failures.append("%s: status %d, header %r" % (path, status, rows[:1]))
                continue
            with open(path, "rb") as f:
                want = expected_rows(*decode(f.read()))
            if len(rows) - 1 != len(want):
                failures.append("%s: %d rows for %d" % (path, len(rows) - 1, len(want)))
                continue
            for got, exp in zip(rows[1:], want):
                # Read back as a float, each value must be the file's float exactly.
                if got[:4] != exp[:4] or [f32(float(v)) for v in got[4:]] != exp[4:]:
                    failures.append("%s: row %r, expected %r" % (path, got, exp))
                    break

        status, out = run(tallyhead, "--json", *[p for p, _, _ in paths])
        objects = [json.loads(line) for line in out.splitlines()]
        if status != 0 or len(objects) != len(paths):
            failures.append("tallyhead --json: status %d, %d objects" % (status, len(objects)))
        for obj, (path, order, encoding) in zip(objects, paths):
            want = {"path": path, "encoding": "xdr" if encoding == "xdr" else "big-endian",
                    "order": order, "name": "Random order-%d model" % order,
                    "author": "matrix_fixture_tool", "copyright": None,
                    "date": "2026.01.31 12:34:56",
                    "creator": "seqtally 1.5c; Markov-chain gene-model trainer.",
                    "notes": "random probabilities, seed %d" % (7 + order),
                    "custom_codon_table": False}
            if obj != want or list(obj) != list(want):
                failures.append("tallyhead --json: %r, expected %r" % (obj, want))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
