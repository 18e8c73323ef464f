#!/usr/bin/python3
"""Writes a realistic customer list as .xlsx, quickly, for whole-run benchmarks of vorka-batch.

    make_batch_workbook.py ROWS OUTPUT --segments FILE [--seed N] [--no-refs]

FILE lists real segment numbers, one a line (build/bin/segdb segments build/bin/Data/hddata.db). The
sheet has a header and the columns 序号 (number), 姓名 (text), 手机号码, 登记日期 (a date cell),
金额 (a decimal number) and 备注 (text, often empty). Of the phone numbers about 91 % come from the
real segments, 3 % from segments no table knows, 5 % repeat a number of an earlier row and 1 % of the
cells are empty; a sixth of them are stored as text, the rest as numbers, as people's lists mix them.
Strings are shared, as spreadsheet programs store them. With --no-refs rows and cells carry no `r`
attribute (their place is their order), as some writers leave them.

The same ROWS, segment list and seed always give the same file; an existing OUTPUT made with them is
kept as is.
"""

import argparse
import hashlib
import os
import random
import re

from xlsx_package import NS, write_package

SURNAMES = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹"
GIVEN = "伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉兰红"
NOTES = ["老客户", "新客户", "待回访", "已成交", "空号?", "停机", "VIP", "转介绍", "", "", "", ""]
UNKNOWN_PREFIXES = ["100", "101", "102", "103", "104", "105", "106", "107", "108", "109"]
HEADER = ["序号", "姓名", "手机号码", "登记日期", "金额", "备注"]
DATE_STYLE = 1  # cellXfs entry with the yyyy-mm-dd format
FIRST_DAY = 44197  # 2021-01-01 as a spreadsheet serial


def read_segments(path):
    with open(path, encoding="utf-8") as f:
        segments = [line.strip() for line in f if len(line.strip()) == 7 and line.strip().isdigit()]
    if not segments:
        raise SystemExit(f"make_batch_workbook: no seven-digit segments in {path}")
    return segments


def phone_numbers(rows, segments, rng):
    """Yields ROWS numbers as text ('' for an empty cell)."""
    earlier = []
    for _ in range(rows):
        draw = rng.random()
        if draw < 0.01:
            number = ""
        elif draw < 0.06 and earlier:
            number = earlier[rng.randrange(len(earlier))]
        elif draw < 0.09:
            number = rng.choice(UNKNOWN_PREFIXES) + f"{rng.randrange(100000000):08d}"
        else:
            number = segments[rng.randrange(len(segments))] + f"{rng.randrange(10000):04d}"
        if number:
            earlier.append(number)
        yield number


def write(rows, path, segments, seed, no_refs=False):
    rng = random.Random(seed)
    names = [a + b + c for a in SURNAMES for b in GIVEN for c in GIVEN]
    strings = []
    index = {}

    def shared(text):
        i = index.get(text)
        if i is None:
            i = index[text] = len(strings)
            strings.append(text)
        return i

    parts = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
             f'<worksheet xmlns="{NS}spreadsheetml/2006/main" xmlns:r="{NS}officeDocument/2006/relationships">'
             f'<dimension ref="A1:F{rows + 1}"/><cols><col min="3" max="3" width="14" customWidth="1"/>'
             '<col min="4" max="4" width="12" customWidth="1"/></cols><sheetData><row r="1">']
    parts += [f'<c r="{col}1" t="s"><v>{shared(text)}</v></c>' for col, text in zip("ABCDEF", HEADER)]
    parts.append("</row>")
    total = 0
    for r, number in enumerate(phone_numbers(rows, segments, rng), 2):
        cells = [f'<row r="{r}"><c r="A{r}"><v>{r - 1}</v></c>'
                 f'<c r="B{r}" t="s"><v>{shared(names[rng.randrange(len(names))])}</v></c>']
        if not number and no_refs:
            cells.append("<c/>")  # without references a cell's place is its order
        if number:
            if rng.random() < 1 / 6:
                cells.append(f'<c r="C{r}" t="s"><v>{shared(number)}</v></c>')
            else:
                cells.append(f'<c r="C{r}"><v>{number}</v></c>')
        cells.append(f'<c r="D{r}" s="{DATE_STYLE}"><v>{FIRST_DAY + rng.randrange(1500)}</v></c>')
        cells.append(f'<c r="E{r}"><v>{rng.randrange(100, 1000000) / 100}</v></c>')
        note = NOTES[rng.randrange(len(NOTES))]
        if note:
            cells.append(f'<c r="F{r}" t="s"><v>{shared(note)}</v></c>')
        cells.append("</row>")
        parts.append("".join(cells))
        total += 1
    parts.append('</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" '
                 'header="0.3" footer="0.3"/></worksheet>')

    styles = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<styleSheet xmlns="{NS}spreadsheetml/2006/main">'
              '<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy\\-mm\\-dd"/></numFmts>'
              '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
              '<fills count="2"><fill><patternFill patternType="none"/></fill>'
              '<fill><patternFill patternType="gray125"/></fill></fills>'
              '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
              '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
              '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
              '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>'
              '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
              "</styleSheet>")
    sheet = "".join(parts)
    if no_refs:
        sheet = re.sub(r'(<(?:row|c)) r="[A-Z]*[0-9]+"', r"\1", sheet)
    write_package(path, sheet, strings, sheet_name="客户", styles=styles, compresslevel=6)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("rows", type=int)
    parser.add_argument("output")
    parser.add_argument("--segments", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--no-refs", action="store_true")
    args = parser.parse_args()
    segments = read_segments(args.segments)
    digest = hashlib.sha1("\n".join(segments).encode()).hexdigest()
    stamp = args.output + ".made"
    key = f"{args.rows} {args.seed} {digest} 1" + (" no-refs" if args.no_refs else "")
    if os.path.exists(args.output) and os.path.exists(stamp) and open(stamp).read() == key:
        return
    write(args.rows, args.output, segments, args.seed, args.no_refs)
    with open(stamp, "w") as f:
        f.write(key)


if __name__ == "__main__":
    main()
