"""The one minimal .xlsx package writer of the benchmark generators: one worksheet, shared strings and,
when given, a style sheet. The file appears whole or not at all (written beside it, then renamed)."""

import os
import zipfile
from xml.sax.saxutils import escape

NS = "http://schemas.openxmlformats.org/"
MAIN = "application/vnd.openxmlformats-officedocument.spreadsheetml"


def shared_strings(strings):
    head = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst xmlns="{NS}spreadsheetml/2006/main" '
            f'count="{len(strings)}" uniqueCount="{len(strings)}">')
    return head + "".join(f"<si><t>{escape(s)}</t></si>" for s in strings) + "</sst>"


def write_package(path, sheet_xml, strings, sheet_name="Sheet1", styles=None, compresslevel=1):
    """sheet_xml: the whole worksheet part; strings: the shared strings in index order."""
    overrides = [("/xl/workbook.xml", "sheet.main+xml"), ("/xl/worksheets/sheet1.xml", "worksheet+xml"),
                 ("/xl/sharedStrings.xml", "sharedStrings+xml")]
    relations = [("worksheet", "worksheets/sheet1.xml"), ("sharedStrings", "sharedStrings.xml")]
    if styles is not None:
        overrides.append(("/xl/styles.xml", "styles+xml"))
        relations.append(("styles", "styles.xml"))
    content_types = (f'<?xml version="1.0" encoding="UTF-8"?><Types xmlns="{NS}package/2006/content-types">'
                     '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                     '<Default Extension="xml" ContentType="application/xml"/>'
                     + "".join(f'<Override PartName="{part}" ContentType="{MAIN}.{kind}"/>' for part, kind in overrides)
                     + "</Types>")
    workbook_rels = (f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{NS}package/2006/relationships">'
                     + "".join(f'<Relationship Id="rId{i}" Type="{NS}officeDocument/2006/relationships/{kind}" '
                               f'Target="{target}"/>' for i, (kind, target) in enumerate(relations, 1))
                     + "</Relationships>")
    tmp = path + ".part"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=compresslevel) as z:
        z.writestr("[Content_Types].xml", content_types)
        z.writestr("_rels/.rels",
                   f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{NS}package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{NS}officeDocument/2006/relationships/officeDocument" '
                   'Target="xl/workbook.xml"/></Relationships>')
        z.writestr("xl/workbook.xml",
                   f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{NS}spreadsheetml/2006/main" '
                   f'xmlns:r="{NS}officeDocument/2006/relationships"><sheets>'
                   f'<sheet name="{escape(sheet_name)}" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", workbook_rels)
        if styles is not None:
            z.writestr("xl/styles.xml", styles)
        z.writestr("xl/sharedStrings.xml", shared_strings(strings))
        z.writestr("xl/worksheets/sheet1.xml", sheet_xml)
    os.replace(tmp, path)
