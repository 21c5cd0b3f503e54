#!/usr/bin/env python3
"""Writes the built-in DHT segment templates and the 233-table quantisation library.

Usage: make_segment_tables.py TESTDATA_DIR OUT_DIR      (writes OUT_DIR/DHTTemplates.cpp and
       make_segment_tables.py --check TESTDATA_DIR OUT_DIR    OUT_DIR/DQTLibrary.cpp; --check
                                                         only compares them with what is there)

Where every number comes from:
- ITU-T T.81 Annex K: Tables K.1 and K.2 (quantisation, typed below in natural row order and
  put into zig-zag order with the scan order of T.81 Figure A.6) and Tables K.3 to K.6 (the
  typical Huffman tables, typed below as code counts and symbols, as in K.3).
- Quality scaling of K.1/K.2 as the IJG libjpeg library does it when a program asks for a
  quality q (1..100) with baseline values: scale = 5000 // q below 50, else 200 - 2q; each value
  (base * scale + 50) // 100, kept within 1..255.
- The fixed library numbers and the partly given tables 1, 2 and 233 (FIXED_* below) are part of
  the design of the repair; the fourth DHT template (TEMPLATE6) likewise.
- Every other library number is filled in ascending order, first with the remaining quality
  tables (q = 1..100, luminance then chrominance), then with quantisation tables read from real
  camera files: every DQT segment of every JPEG stream (each FF D8 FF start) in the files under
  TESTDATA_DIR/digicam and TESTDATA_DIR/exif-samples, in path order, then position order. A
  table already in the library is never added twice; the tails of tables 1 and 2 come from the
  first camera table that has their given beginning (table 2 keeps 26 from its
  21st value on).
"""

import os
import sys

# T.81 Figure A.6: zig-zag position k holds the coefficient at natural index ZIGZAG[k].
ZIGZAG = [
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
]

# T.81 Table K.1 (luminance), natural row order.
K1 = [
    16, 11, 10, 16, 24, 40, 51, 61,
    12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56,
    14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77,
    24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101,
    72, 92, 95, 98, 112, 100, 103, 99,
]

# T.81 Table K.2 (chrominance), natural row order.
K2 = [
    17, 18, 24, 47, 99, 99, 99, 99,
    18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
]

# T.81 Tables K.3 to K.6 as in Annex K.3: 16 code counts, then the symbols.
K3_DC_LUMA = ([0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0], list(range(12)))
K4_DC_CHROMA = ([0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0], list(range(12)))
K5_AC_LUMA = ([0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D], [
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52,
    0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6,
    0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3,
    0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8,
    0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA,
])
K6_AC_CHROMA = ([0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77], [
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33,
    0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18,
    0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4,
    0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA,
    0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
    0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA,
])

# The sixth DHT template: class-and-id byte, counts, symbols (in segment order).
TEMPLATE6 = [
    (0x00, [0, 2, 2, 3, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0],
     [0x05, 0x06, 0x04, 0x07, 0x02, 0x03, 0x08, 0x01, 0x09, 0x00, 0x0A, 0x0B]),
    (0x01, [0, 2, 2, 3, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0],
     [0x03, 0x04, 0x02, 0x05, 0x00, 0x01, 0x06, 0x07, 0x08, 0x09, 0x0A]),
    (0x10, [0, 2, 1, 2, 4, 3, 4, 6, 4, 11, 5, 6, 5, 0, 1, 21],
     [0x02, 0x03, 0x01, 0x12, 0x04, 0x00, 0x22, 0x13, 0x05, 0x11, 0x32, 0x06, 0x21, 0x42, 0x52,
      0x23, 0x31, 0x62, 0x72, 0x33, 0x14, 0x07, 0xF0, 0x41, 0x82, 0x92, 0x51, 0x61, 0x71, 0x81,
      0x91, 0xA1, 0xA2, 0xB2, 0x43, 0x15, 0x08, 0xC2, 0xD2, 0xE2, 0x53, 0x24, 0xB1, 0xD1, 0xF2,
      0x63, 0x34, 0x09, 0xC1, 0xE1, 0xF1, 0x73, 0x83, 0x16, 0x44, 0x25, 0x93, 0xA3, 0x54, 0x35,
      0x17, 0xB3, 0x64, 0x26, 0x18, 0xC3, 0x74, 0x45, 0x0A, 0x55, 0x36, 0xD3, 0xE3, 0xF3, 0x19]),
    (0x11, [0, 2, 2, 1, 3, 1, 5, 4, 8, 6, 1, 3, 3, 1, 0, 19],
     [0x01, 0x02, 0x00, 0x03, 0x11, 0x21, 0x12, 0x04, 0x31, 0xF0, 0x41, 0x22, 0x13, 0x05, 0x51,
      0x61, 0x32, 0x06, 0x71, 0x81, 0xB1, 0xC1, 0xD1, 0xE1, 0x23, 0x14, 0x91, 0xA1, 0xF1, 0x42,
      0x33, 0x07, 0x52, 0x62, 0x24, 0x15, 0x72, 0x82, 0x43, 0x92, 0xA2, 0x08, 0xB2, 0x53, 0x34,
      0x16, 0xC2, 0xD2, 0xE2, 0xF2, 0x63, 0x25, 0x73, 0x44, 0x17, 0xA3, 0xC3, 0xD3, 0x18]),
]

LIBRARY_SIZE = 233

# Library numbers fixed by quality: quality -> (luminance numbers, chrominance numbers).
FIXED_QUALITY = {
    40: ([180], [181]), 50: ([182], [183]), 60: ([184], [185]), 70: ([186], [187]),
    75: ([71], [75]), 80: ([73], [77]), 85: ([84], [45]), 86: ([204], [205]),
    88: ([59], [63]), 90: ([178, 188], [179, 189]), 91: ([36], [43]), 93: ([68], [80]),
    95: ([27], [31]), 96: ([7], [13]), 97: ([83], [4]), 98: ([10], [16]), 99: ([52], [23]),
    100: ([15, 21], [15, 21]),
}
FIXED_CHROMA_ONLY = {87: 209, 92: 199, 94: 196}

# Tables given in full or by their beginning.
FIXED_TABLE_233 = [4, 4, 4, 6, 5, 6, 12, 6, 6, 12, 25, 17, 14, 17] + [25] * 50
PREFIX_TABLE_1 = [1, 1, 1, 2, 1, 1, 2, 2, 2, 2, 3, 2, 2, 3, 3, 6]
PREFIX_TABLE_2 = [4, 4, 4, 5, 4, 5, 9, 5, 5, 9, 15, 10, 8, 10, 15, 26]

# Numbers that repeat another number's table: copy -> source.
COPIES = {21: 15, 114: 111, 188: 178, 189: 179}
COPIES.update({n + 10: n for n in range(125, 135)})


def zigzag(natural):
    return [natural[ZIGZAG[k]] for k in range(64)]


def quality_scaled(base_natural, q):
    scale = 5000 // q if q < 50 else 200 - 2 * q
    return tuple(min(255, max(1, (v * scale + 50) // 100)) for v in zigzag(base_natural))


def dht_table_bytes(class_id, counts, symbols):
    assert len(counts) == 16 and sum(counts) == len(symbols), hex(class_id)
    return [class_id] + list(counts) + list(symbols)


def dht_segment(tables):
    body = []
    for t in tables:
        body += dht_table_bytes(*t)
    length = len(body) + 2
    return [length >> 8, length & 0xFF] + body


def camera_tables(testdata):
    """Every 8-bit-range quantisation table of every JPEG stream, with where it was found."""
    found = []
    for sub in ("digicam", "exif-samples"):
        paths = []
        for folder, _, names in os.walk(os.path.join(testdata, sub)):
            paths += [os.path.join(folder, n) for n in names]
        for path in sorted(paths):
            rel = os.path.relpath(path, testdata)
            with open(path, "rb") as f:
                data = f.read()
            start = data.find(b"\xff\xd8\xff")
            while start >= 0:
                for offset, tid, table in dqt_tables_of_stream(data, start):
                    found.append((tuple(table), "%s, DQT at %d, table %d" % (rel, offset, tid)))
                start = data.find(b"\xff\xd8\xff", start + 1)
    return found


def dqt_tables_of_stream(data, start):
    """Walks the marker segments of the JPEG stream at start up to its scan; yields DQT tables."""
    p = start + 2
    while p + 4 <= len(data) and data[p] == 0xFF:
        marker = data[p + 1]
        if marker == 0xFF:
            p += 1
            continue
        if marker in (0xDA, 0xD9) or marker == 0x00:
            return
        if 0xD0 <= marker <= 0xD8 or marker == 0x01:
            p += 2
            continue
        length = (data[p + 2] << 8) | data[p + 3]
        if length < 2 or p + 2 + length > len(data):
            return
        if marker == 0xDB:
            q = p + 4
            end = p + 2 + length
            while q < end:
                precision, tid = data[q] >> 4, data[q] & 0x0F
                size = 64 * (precision + 1)
                if precision > 1 or tid > 3 or q + 1 + size > end:
                    break
                if precision == 0:
                    values = list(data[q + 1:q + 65])
                else:
                    values = [(data[q + 1 + 2 * k] << 8) | data[q + 2 + 2 * k] for k in range(64)]
                if all(1 <= v <= 255 for v in values):
                    yield p, tid, values
                q += 1 + size
        p += 2 + length


def build_library(testdata):
    lib = [None] * (LIBRARY_SIZE + 1)
    origin = [None] * (LIBRARY_SIZE + 1)

    def place(n, table, why):
        assert lib[n] is None or lib[n] == table, n
        lib[n] = tuple(table)
        origin[n] = why

    luma = {q: quality_scaled(K1, q) for q in range(1, 101)}
    chroma = {q: quality_scaled(K2, q) for q in range(1, 101)}
    for q, (lnums, cnums) in FIXED_QUALITY.items():
        for n in lnums:
            place(n, luma[q], "T.81 K.1 luminance at quality %d" % q)
        for n in cnums:
            place(n, chroma[q], "T.81 K.2 chrominance at quality %d" % q)
    for q, n in FIXED_CHROMA_ONLY.items():
        place(n, chroma[q], "T.81 K.2 chrominance at quality %d" % q)
    place(233, FIXED_TABLE_233, "given in full by the repair's design")

    cameras = camera_tables(testdata)
    # Table 1: the first camera table with its given beginning. Table 2: its given beginning,
    # values 17 to 20 from the first camera table with that beginning, 26 from value 21 on.
    for n, prefix in ((1, PREFIX_TABLE_1), (2, PREFIX_TABLE_2)):
        match = next(((t, why) for t, why in cameras if list(t[:16]) == prefix), None)
        if match is None:
            sys.exit("no camera table begins like library table %d" % n)
        if n == 1:
            place(n, match[0], match[1])
        else:
            place(n, prefix + list(match[0][16:20]) + [26] * 44,
                  "values 1-16 and 21-64 (26) given; 17-20 from\n" + match[1])

    queue = []
    for q in range(1, 101):
        queue.append((luma[q], "T.81 K.1 luminance at quality %d" % q))
        queue.append((chroma[q], "T.81 K.2 chrominance at quality %d" % q))
    queue += cameras

    for n in range(1, LIBRARY_SIZE + 1):
        if lib[n] is not None:
            continue
        if n in COPIES:
            src = COPIES[n]
            assert lib[src] is not None, n
            place(n, lib[src], "same as table %d" % src)
            continue
        while True:
            if not queue:
                sys.exit("not enough distinct tables to fill number %d" % n)
            table, why = queue.pop(0)
            if table not in lib:
                place(n, table, why)
                break

    tables = lib[1:]
    assert all(t is not None and len(t) == 64 and all(1 <= v <= 255 for v in t) for t in tables)
    assert len(set(tables)) == 219, len(set(tables))
    for q in range(1, 101):
        assert luma[q] in tables and chroma[q] in tables, q
    return lib, origin


def cpp_bytes(values, indent, per_line=16):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append(indent + ", ".join("0x%02X" % v for v in values[i:i + per_line]) + ",")
    return "\n".join(lines)


def dqt_library_source(lib, origin):
    out = ["// The library of quantisation tables used by DQT repair.",
           "// Generated by tools/make_segment_tables.py; edit the tool, not this file.",
           '#include "jpeg/SegmentTables.h"', "", "namespace pixmend {", "",
           "// clang-format off",
           "const std::array<std::array<Byte, 64>, kDQTLibrarySize> kDQTLibrary = {{"]
    for n in range(1, LIBRARY_SIZE + 1):
        lines = origin[n].split("\n")
        out.append("    // %d: %s" % (n, lines[0]))
        out += ["    //   " + line for line in lines[1:]]
        rows = [", ".join("%3d" % v for v in lib[n][i:i + 16]) for i in range(0, 64, 16)]
        out.append("    {{" + rows[0] + ",")
        out += ["      " + r + "," for r in rows[1:3]]
        out.append("      " + rows[3] + "}},")
    out += ["}};", "// clang-format on", "", "} // namespace pixmend", ""]
    return "\n".join(out)


def dht_templates_source():
    t2 = dht_segment([(0x00,) + K3_DC_LUMA])
    t3 = dht_segment([(0x10,) + K5_AC_LUMA])
    t4 = dht_segment([(0x01,) + K4_DC_CHROMA])
    t5 = dht_segment([(0x11,) + K6_AC_CHROMA])
    t6 = dht_segment(TEMPLATE6)
    assert [len(t) for t in (t2, t3, t4, t5, t6)] == [31, 181, 31, 181, 227]
    out = ["// DHT segment templates 2 to 6 used by DHT repair.",
           "// Generated by tools/make_segment_tables.py; edit the tool, not this file.",
           '#include "jpeg/SegmentTables.h"', "", "namespace pixmend {", "",
           "// clang-format off"]
    for name, data, what in (
            ("kDHTTemplate2", t2, "T.81 Table K.3: DC luminance (00)"),
            ("kDHTTemplate3", t3, "T.81 Table K.5: AC luminance (10)"),
            ("kDHTTemplate4", t4, "T.81 Table K.4: DC chrominance (01)"),
            ("kDHTTemplate5", t5, "T.81 Table K.6: AC chrominance (11)"),
            ("kDHTTemplate6", t6, "four tables: DC 00, DC 01, AC 10, AC 11")):
        out.append("// %s" % what)
        out.append("const std::array<Byte, %d> %s = {" % (len(data), name))
        out.append(cpp_bytes(data, "    "))
        out.append("};")
    out += ["// clang-format on", "", "} // namespace pixmend", ""]
    return "\n".join(out)


def main(argv):
    check = len(argv) > 1 and argv[1] == "--check"
    args = argv[2:] if check else argv[1:]
    if len(args) != 2:
        sys.exit(__doc__)
    testdata, out_dir = args
    lib, origin = build_library(testdata)
    outputs = {"DQTLibrary.cpp": dqt_library_source(lib, origin),
               "DHTTemplates.cpp": dht_templates_source()}
    stale = []
    for name, text in outputs.items():
        path = os.path.join(out_dir, name)
        if check:
            current = open(path).read() if os.path.exists(path) else None
            if current != text:
                stale.append(name)
        else:
            with open(path, "w") as f:
                f.write(text)
    if stale:
        sys.exit("out of date: " + ", ".join(stale))


if __name__ == "__main__":
    main(sys.argv)
