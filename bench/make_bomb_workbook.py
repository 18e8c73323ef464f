"""Writes a small .xlsx whose worksheet inflates to SIZE MiB of blanks between two rows, to measure how
reading and copying hold up against it. With --declare BYTES the package states that size for the sheet
instead of its own (its checksum stays true), as a package made to fool a reader does.

usage: make_bomb_workbook.py OUT.xlsx SIZE_MIB [--declare BYTES]"""

import struct
import sys
import zlib

NS = "http://schemas.openxmlformats.org/"
MAIN = "application/vnd.openxmlformats-officedocument.spreadsheetml"

PARTS = [
    ("[Content_Types].xml",
     f'<?xml version="1.0" encoding="UTF-8"?><Types xmlns="{NS}package/2006/content-types">'
     '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
     '<Default Extension="xml" ContentType="application/xml"/>'
     f'<Override PartName="/xl/workbook.xml" ContentType="{MAIN}.sheet.main+xml"/>'
     f'<Override PartName="/xl/worksheets/sheet1.xml" ContentType="{MAIN}.worksheet+xml"/></Types>'),
    ("_rels/.rels",
     f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{NS}package/2006/relationships">'
     f'<Relationship Id="rId1" Type="{NS}officeDocument/2006/relationships/officeDocument" '
     'Target="xl/workbook.xml"/></Relationships>'),
    ("xl/workbook.xml",
     f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{NS}spreadsheetml/2006/main" '
     f'xmlns:r="{NS}officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/>'
     '</sheets></workbook>'),
    ("xl/_rels/workbook.xml.rels",
     f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{NS}package/2006/relationships">'
     f'<Relationship Id="rId1" Type="{NS}officeDocument/2006/relationships/worksheet" '
     'Target="worksheets/sheet1.xml"/></Relationships>'),
]


def sheet_pieces(mib):
    yield (f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{NS}spreadsheetml/2006/main"><sheetData>'
           '<row r="1"><c r="A1" t="inlineStr"><is><t>手机</t></is></c></row>').encode()
    blanks = b" " * (1 << 20)
    for _ in range(mib):
        yield blanks
    yield b'<row r="2"><c r="A2"><v>13800138000</v></c></row></sheetData></worksheet>'


def write(out, name, pieces, declare=None):
    """One deflated entry; returns its central directory record."""
    offset = out.tell()
    name_bytes = name.encode()
    out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, 0, 0, 0, len(name_bytes), 0))
    out.write(name_bytes)
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    crc = size = packed = 0
    for piece in pieces:
        crc = zlib.crc32(piece, crc)
        size += len(piece)
        data = packer.compress(piece)
        packed += len(data)
        out.write(data)
    data = packer.flush()
    packed += len(data)
    out.write(data)
    stated = size if declare is None else declare
    end = out.tell()
    out.seek(offset + 14)
    out.write(struct.pack("<III", crc, packed, stated))
    out.seek(end)
    return (struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc, packed, stated,
                        len(name_bytes), 0, 0, 0, 0, 0, offset) + name_bytes)


def main():
    path, mib = sys.argv[1], int(sys.argv[2])
    declare = int(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[3] == "--declare" else None
    with open(path, "wb") as out:
        directory = [write(out, name, [text.encode()]) for name, text in PARTS]
        directory.append(write(out, "xl/worksheets/sheet1.xml", sheet_pieces(mib), declare))
        start = out.tell()
        for record in directory:
            out.write(record)
        out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(directory), len(directory),
                              out.tell() - start, start, 0))


if __name__ == "__main__":
    main()
