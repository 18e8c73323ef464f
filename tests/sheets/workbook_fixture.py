#!/usr/bin/python3
"""Small workbooks for the tests, made at test time, and their contents read back.

  workbook_fixture.py write PATH   JSON on stdin: [{"name": "...", "rows": [[cell, ...], ...]}, ...]
                                   a string is a text cell, a number a number cell, null no cell
  workbook_fixture.py dump PATH    prints [{"name": "...", "rows": [[["s"|"n"|"", value], ...], ...]}, ...]

.xlsx goes through openpyxl, .xls through xlwt (write) and xlrd (read).
"""

import json
import sys


def write_xlsx(path, sheets):
    import openpyxl

    book = openpyxl.Workbook()
    book.remove(book.active)
    for sheet in sheets:
        ws = book.create_sheet(sheet["name"])
        for r, row in enumerate(sheet["rows"], 1):
            for c, value in enumerate(row, 1):
                if value is not None:
                    ws.cell(r, c, value)
    book.save(path)


def write_xls(path, sheets):
    import xlwt

    book = xlwt.Workbook(encoding="utf-8")
    for sheet in sheets:
        ws = book.add_sheet(sheet["name"])
        for r, row in enumerate(sheet["rows"]):
            for c, value in enumerate(row):
                if value is not None:
                    ws.write(r, c, value)
    book.save(path)


def dump_xlsx(path):
    import openpyxl

    book = openpyxl.load_workbook(path)
    out = []
    for ws in book.worksheets:
        rows = []
        for row in ws.iter_rows(min_row=1, max_row=ws.max_row):
            cells = []
            for cell in row:
                if cell.value is None:
                    cells.append(["", ""])
                elif cell.data_type == "s":
                    cells.append(["s", cell.value])
                else:
                    cells.append(["n", cell.value])
            rows.append(cells)
        out.append({"name": ws.title, "rows": rows})
    return out


def dump_xls(path):
    import xlrd

    book = xlrd.open_workbook(path)
    out = []
    for ws in book.sheets():
        rows = []
        for r in range(ws.nrows):
            cells = []
            for cell in ws.row(r):
                kind = {xlrd.XL_CELL_TEXT: "s", xlrd.XL_CELL_NUMBER: "n"}.get(cell.ctype, "")
                cells.append([kind, cell.value if kind else ""])
            rows.append(cells)
        out.append({"name": ws.name, "rows": rows})
    return out


def main():
    command, path = sys.argv[1], sys.argv[2]
    xls = path.lower().endswith(".xls")
    if command == "write":
        (write_xls if xls else write_xlsx)(path, json.load(sys.stdin))
    elif command == "dump":
        json.dump((dump_xls if xls else dump_xlsx)(path), sys.stdout, ensure_ascii=False)
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
