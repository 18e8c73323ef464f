#!/usr/bin/env python3
"""A small workbook whose sheet holds one stretch of markup MB megabytes long between ordinary rows:

  make_long_markup_workbook.py gap|cell|row MB PATH

gap:  blanks between row 2 and row 3;  cell: an inline text of MB megabytes in row 2;
row:  row 2 with as many number cells as fill MB megabytes (at most the sheet's 16,384 columns would
      be a few hundred kilobytes, so the cells repeat their columns' letters without references).
The file compresses to a few kilobytes, as such sheets do."""

import sys

from xlsx_package import NS, write_package


def main():
    kind, megabytes, path = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    size = int(megabytes * (1 << 20))
    row1 = '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>'
    row3 = '<row r="3"><c r="A3"><v>13800138000</v></c><c r="B3"><v>3</v></c></row>'
    if kind == "gap":
        row2 = '<row r="2"><c r="A2"><v>13800138000</v></c><c r="B2"><v>2</v></c></row>' + " " * size
    elif kind == "cell":
        row2 = ('<row r="2"><c r="A2"><v>13800138000</v></c><c r="B2" t="inlineStr"><is><t>'
                + "x" * size + "</t></is></c></row>")
    elif kind == "row":
        cell = "<c><v>7</v></c>"
        row2 = '<row r="2"><c r="A2"><v>13800138000</v></c>' + cell * (size // len(cell)) + "</row>"
    else:
        sys.exit(f"unknown kind {kind}: gap, cell or row")
    sheet = (f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{NS}spreadsheetml/2006/main">'
             f"<sheetData>{row1}{row2}{row3}</sheetData></worksheet>")
    write_package(path, sheet, ["number", "note"], compresslevel=9)


if __name__ == "__main__":
    main()
