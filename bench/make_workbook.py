#!/usr/bin/python3
"""Writes a large .xlsx quickly: a header row, then N rows of name, 11-digit mobile number (stored as a
number), note. Strings are shared, as spreadsheet programs store them.

    make_workbook.py ROWS OUTPUT [--seed N]

The same ROWS and seed always give the same file; an existing OUTPUT made with them is kept as is.
"""

import argparse
import os
import random

from xlsx_package import NS, write_package

SURNAMES = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗"
GIVEN = "伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂"
PREFIXES = [130, 131, 132, 133, 135, 136, 137, 138, 139, 150, 151, 152, 155, 158, 159, 170, 176, 180, 186, 189]


def write(rows, path, seed):
    rng = random.Random(seed)
    names = [a + b + c for a in SURNAMES for b in GIVEN for c in GIVEN]
    notes = ["老客户", "新客户", "待回访", "已成交", "空号?", ""]
    strings = ["姓名", "手机号码", "备注"] + names + [n for n in notes if n]
    index = {s: i for i, s in enumerate(strings)}
    parts = []
    parts.append('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
                 f'<worksheet xmlns="{NS}spreadsheetml/2006/main" xmlns:r="{NS}officeDocument/2006/relationships">'
                 f'<dimension ref="A1:C{rows + 1}"/><sheetData>'
                 '<row r="1" spans="1:3"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>'
                 '<c r="C1" t="s"><v>2</v></c></row>')
    for r in range(2, rows + 2):
        name = index[names[rng.randrange(len(names))]]
        number = PREFIXES[rng.randrange(len(PREFIXES))] * 100000000 + rng.randrange(100000000)
        note = notes[rng.randrange(len(notes))]
        note_cell = f'<c r="C{r}" t="s"><v>{index[note]}</v></c>' if note else ""
        parts.append(f'<row r="{r}" spans="1:3"><c r="A{r}" t="s"><v>{name}</v></c>'
                     f'<c r="B{r}"><v>{number}</v></c>{note_cell}</row>')
    parts.append("</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
                 "header=\"0.3\" footer=\"0.3\"/></worksheet>")
    write_package(path, "".join(parts), strings)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("rows", type=int)
    parser.add_argument("output")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    stamp = args.output + ".made"
    key = f"{args.rows} {args.seed} 1"
    if os.path.exists(args.output) and os.path.exists(stamp) and open(stamp).read() == key:
        return
    write(args.rows, args.output, args.seed)
    with open(stamp, "w") as f:
        f.write(key)


if __name__ == "__main__":
    main()
