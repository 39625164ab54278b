#!/usr/bin/env python3
"""Compares the GS1 tables of two sets of plugin objects, symbol by symbol.

    tools/compare_tables.py OLD_DIR NEW_DIR [SYMBOL ...]

For every *.plugin in OLD_DIR that NEW_DIR also holds, each named data symbol
is read from both: its bytes, with every relocated word replaced by what it
points to (the NUL-terminated text at the target), so pointer tables compare
by content wherever the linker placed the texts. Prints one line a symbol and
object and exits 1 when any differs or is missing on one side only.

OLD_DIR is the build/plugins of the commit to compare against, for example:
    git worktree add /tmp/base REV && (cd /tmp/base && cmake --preset arm && cmake --build --preset arm)
    tools/compare_tables.py /tmp/base/build/plugins build/plugins
"""
import struct
import sys
from pathlib import Path

DEFAULT_SYMBOLS = [
    "ai_detail", "detail_chk", "detail_charge", "Ai_Err_Code", "cmb_chk",
    "medic_enable", "medic_Indicator", "mdc_apparatus", "mdc_Indicator",
    # the position codes of the two rule sets (file-local: compared in symbol-table order)
    "_ZN12_GLOBAL__N_1L7kSecondE", "_ZN12_GLOBAL__N_1L6kThirdE", "_ZN12_GLOBAL__N_1L5kLastE",
    "_ZN12_GLOBAL__N_1L12kSecondOfTwoE", "_ZN12_GLOBAL__N_1L12kLastOfThreeE", "_ZN12_GLOBAL__N_1L11kLastOfFourE",
    "_ZN12_GLOBAL__N_1L8kRowRuleE",  # how each cmb_chk row is applied
]
SHT_SYMTAB, SHT_REL, SHN_UNDEF = 2, 9, 0
R_ARM_ABS32 = 2


class Object:
    def __init__(self, path):
        self.data = Path(path).read_bytes()
        d = self.data
        if d[:4] != b"\x7fELF" or d[4] != 1 or d[5] != 1:
            raise SystemExit(f"{path}: not a little-endian ELF32 object")
        shoff, = struct.unpack_from("<I", d, 32)
        shentsize, shnum = struct.unpack_from("<HH", d, 46)
        self.sections = [struct.unpack_from("<IIIIIIIIII", d, shoff + i * shentsize) for i in range(shnum)]
        self.symbols = []
        self.rels = {}  # section index -> {offset: symbol index}
        for index, sh in enumerate(self.sections):
            if sh[1] == SHT_SYMTAB:
                self.symtab = self._read_symbols(sh)
            elif sh[1] == SHT_REL:
                entries = {}
                for k in range(sh[5] // 8):
                    offset, info = struct.unpack_from("<II", d, sh[4] + 8 * k)
                    entries[offset] = (info >> 8, info & 0xFF)
                self.rels.setdefault(sh[7], {}).update(entries)

    def _read_symbols(self, sh):
        strtab = self.sections[sh[6]]
        symbols = []
        for k in range(sh[5] // 16):
            name, value, size, info, other, shndx = struct.unpack_from("<IIIBBH", self.data, sh[4] + 16 * k)
            symbols.append((self._text(strtab[4] + name), value, size, shndx))
        return symbols

    def _text(self, at):
        return self.data[at:self.data.index(b"\0", at)].decode("latin-1")

    def contents(self, name):
        """Each definition's bytes, in symbol-table order, as a list of items: a
        byte, or ('->', text) for a relocated word. None when there is none."""
        hits = [s for s in self.symtab if s[0] == name and s[3] != SHN_UNDEF]
        return [self._items(name, s) for s in hits] if hits else None

    def _items(self, name, symbol):
        _, value, size, shndx = symbol
        base = self.sections[shndx][4] + value
        raw = self.data[base:base + size]
        rels = self.rels.get(shndx, {})
        items, k = [], 0
        while k < size:
            rel = rels.get(value + k)
            if rel is None:
                items.append(raw[k])
                k += 1
                continue
            target_index, kind = rel
            if kind != R_ARM_ABS32:
                raise SystemExit(f"{name}: relocation type {kind} at +{k}")
            addend, = struct.unpack_from("<I", raw, k)
            _, t_value, _, t_shndx = self.symtab[target_index]
            at = self.sections[t_shndx][4] + t_value + addend
            items.append(("->", self.data[at:self.data.index(b"\0", at)]))
            k += 4
        return items


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    old_dir, new_dir = Path(argv[1]), Path(argv[2])
    names = argv[3:] or DEFAULT_SYMBOLS
    failed = False
    for old_path in sorted(old_dir.glob("*.plugin")):
        new_path = new_dir / old_path.name
        if not new_path.exists():
            continue
        old, new = Object(old_path), Object(new_path)
        for name in names:
            a, b = old.contents(name), new.contents(name)
            if a is None and b is None:
                continue
            if a is None or b is None:
                verdict, failed = "missing on one side", True
            elif a != b:
                verdict, failed = "DIFFERS", True
            else:
                verdict = f"same ({' + '.join(str(len(d)) for d in a)} items)"
            print(f"{old_path.stem:10} {name:16} {verdict}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
