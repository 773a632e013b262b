#!/usr/bin/env python3
"""Turns the Unicode data that UTS 46 processing needs into compact tables.

usage: gen-idna-table.py IdnaMappingTable.txt UNICODE_DIR OUT.cpp

Two tables of code point ranges, each found by binary search on its starts:
- the IDNA mapping: the status of a range (valid, ignored, mapped, deviation,
  disallowed; the STD3 statuses as valid and mapped, since the STD3 rules are
  off) and, for a mapped code point, its mapping as an offset and a length in
  one pool of code points;
- the character properties the validity criteria read: the canonical
  combining class, whether it is a mark (general category M), its NFC quick
  check answer, its bidirectional class and its joining type;
and the canonical decompositions (full, Hangul syllables left to the code)
and compositions (the primary composites) that NFC needs.
"""
import os
import re
import sys

STATUS = {"valid": 0, "ignored": 1, "mapped": 2, "deviation": 3, "disallowed": 4,
          "disallowed_STD3_valid": 0, "disallowed_STD3_mapped": 2}
BIDI = ["L", "R", "AL", "EN", "ES", "ET", "AN", "CS", "NSM", "BN", "B", "S", "WS", "ON",
        "LRE", "LRO", "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"]
JOINING = ["U", "C", "D", "L", "R", "T"]
NFC = {"Y": 0, "N": 1, "M": 2}


def ranges_of(path, parse):
    """Yields (first, last, fields) of a UCD-style file."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(";")]
            span = fields[0].split("..")
            first = int(span[0], 16)
            last = int(span[-1], 16)
            parse(first, last, fields[1:])


def main():
    mapping_path, ucd, out = sys.argv[1:4]
    version = "unknown"
    with open(mapping_path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"#\s*Version:\s*(\S+)", line)
            if m:
                version = m.group(1)
                break

    size = 0x110000
    status = [4] * size
    mapped = [None] * size

    def idna(first, last, fields):
        s = STATUS[fields[0]]
        target = None
        if s == 2:
            target = tuple(int(x, 16) for x in fields[1].split()) if len(fields) > 1 and fields[1] else ()
        for cp in range(first, last + 1):
            status[cp] = s
            mapped[cp] = target

    ranges_of(mapping_path, idna)

    ccc = [0] * size
    mark = [0] * size
    nfc = [0] * size
    bidi = [0] * size
    joining = [0] * size

    def set_values(values, table):
        def parse(first, last, fields):
            v = table(fields)
            for cp in range(first, last + 1):
                values[cp] = v
        return parse

    ranges_of(os.path.join(ucd, "extracted", "DerivedCombiningClass.txt"), set_values(ccc, lambda f: int(f[0])))
    ranges_of(os.path.join(ucd, "extracted", "DerivedGeneralCategory.txt"),
              set_values(mark, lambda f: 1 if f[0].startswith("M") else 0))
    ranges_of(os.path.join(ucd, "extracted", "DerivedBidiClass.txt"), set_values(bidi, lambda f: BIDI.index(f[0])))
    ranges_of(os.path.join(ucd, "extracted", "DerivedJoiningType.txt"),
              set_values(joining, lambda f: JOINING.index(f[0])))

    def nfc_qc(first, last, fields):
        if fields[0] == "NFC_QC":
            for cp in range(first, last + 1):
                nfc[cp] = NFC[fields[1]]

    ranges_of(os.path.join(ucd, "DerivedNormalizationProps.txt"), nfc_qc)

    # Canonical decompositions, applied in full; compositions of two code
    # points that are not excluded from composition.
    decomposition = {}
    with open(os.path.join(ucd, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.split(";")
            if fields[5] and not fields[5].startswith("<"):
                decomposition[int(fields[0], 16)] = [int(x, 16) for x in fields[5].split()]
    excluded = set()

    def exclusion(first, last, fields):
        if fields[0] == "Full_Composition_Exclusion":
            excluded.update(range(first, last + 1))

    ranges_of(os.path.join(ucd, "DerivedNormalizationProps.txt"), exclusion)

    def full(cp):
        if cp not in decomposition:
            return [cp]
        out = []
        for part in decomposition[cp]:
            out.extend(full(part))
        return out

    decomposed = sorted((cp, full(cp)) for cp in decomposition)
    compositions = sorted((parts[0] << 21 | parts[1], cp) for cp, parts in decomposition.items()
                          if len(parts) == 2 and cp not in excluded)
    decomposition_pool = []
    for _, parts in decomposed:
        decomposition_pool.extend(parts)

    # The mapping ranges: a mapped code point is a range of its own.
    pool = []
    pool_index = {}
    map_starts, map_status, map_offset, map_length = [], [], [], []
    previous = None
    for cp in range(size):
        s = status[cp]
        key = (s, mapped[cp]) if s == 2 else (s,)
        if s == 2 or key != previous:
            offset = length = 0
            if s == 2:
                target = mapped[cp]
                if target not in pool_index:
                    pool_index[target] = len(pool)
                    pool.extend(target)
                offset, length = pool_index[target], len(target)
            map_starts.append(cp)
            map_status.append(s)
            map_offset.append(offset)
            map_length.append(length)
        previous = key

    prop_starts, prop_values = [], []
    previous = None
    for cp in range(size):
        # ccc in bits 0-7, mark bit 8, NFC quick check bits 9-10, bidi class
        # bits 11-15, joining type bits 16-18.
        value = ccc[cp] | mark[cp] << 8 | nfc[cp] << 9 | bidi[cp] << 11 | joining[cp] << 16
        if value != previous:
            prop_starts.append(cp)
            prop_values.append(value)
        previous = value

    if len(pool) >= 65536 or max(map_length) >= 256:
        sys.exit("gen-idna-table: the mapping pool no longer fits its 16-bit offsets")

    def rows(values, per_line=12, fmt="0x%X"):
        items = [fmt % v for v in values]
        return ",\n".join("  " + ", ".join(items[i:i + per_line]) for i in range(0, len(items), per_line))

    with open(out, "w", encoding="ascii") as f:
        f.write("// Generated by scripts/gen-idna-table.py from IdnaMappingTable.txt and the\n")
        f.write("// Unicode character database; do not edit.\n")
        f.write('#include "scan/IdnaTable.h"\n\nnamespace scan::idna {\n\n')
        f.write('const char kTableVersion[] = "%s";\n' % version)
        f.write("const size_t kMappingRangeCount = %d;\n" % len(map_starts))
        f.write("const size_t kPropertyRangeCount = %d;\n\n" % len(prop_starts))
        f.write("const uint32_t kMappingStart[] = {\n%s};\n\n" % rows(map_starts))
        f.write("const uint8_t kMappingStatus[] = {\n%s};\n\n" % rows(map_status, 32, "%d"))
        f.write("const uint16_t kMappingOffset[] = {\n%s};\n\n" % rows(map_offset, 16, "%d"))
        f.write("const uint8_t kMappingLength[] = {\n%s};\n\n" % rows(map_length, 32, "%d"))
        f.write("const char32_t kMappingPool[] = {\n%s};\n\n" % rows(pool))
        f.write("const uint32_t kPropertyStart[] = {\n%s};\n\n" % rows(prop_starts))
        f.write("const uint32_t kPropertyValue[] = {\n%s};\n\n" % rows(prop_values))
        f.write("const size_t kDecompositionCount = %d;\n" % len(decomposed))
        f.write("const uint32_t kDecomposed[] = {\n%s};\n\n" % rows(cp for cp, _ in decomposed))
        starts, at = [], 0
        for _, parts in decomposed:
            starts.append(at)
            at += len(parts)
        starts.append(at)
        f.write("const uint16_t kDecompositionStart[] = {\n%s};\n\n" % rows(starts, 16, "%d"))
        f.write("const char32_t kDecompositionPool[] = {\n%s};\n\n" % rows(decomposition_pool))
        f.write("const size_t kCompositionCount = %d;\n" % len(compositions))
        f.write("const uint64_t kCompositionPair[] = {\n%s};\n\n" % rows(pair for pair, _ in compositions))
        f.write("const char32_t kComposite[] = {\n%s};\n\n" % rows(cp for _, cp in compositions))
        f.write("}  // namespace scan::idna\n")


if __name__ == "__main__":
    main()
