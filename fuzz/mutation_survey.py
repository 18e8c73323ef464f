#!/usr/bin/python3
"""Mutation survey: damaged workbooks through vorka-batch, and what becomes of the damage.

    mutation_survey.py [--count N] [--seed S] [--batch PATH] [--timeout SECONDS] [--per-run K] [--keep DIR]
    mutation_survey.py --case I [--seed S] --write PATH     writes case I's workbook and stops

Makes a few small seed workbooks (openpyxl, xlsxwriter and the benchmarks' package writer), then N
mutated workbooks from them, each by one mutation chosen with the case's own seeded random numbers:
byte flips, truncation, inserted markup, duplicate attributes, undeclared entities, broken declarations,
wrong encodings, missing or duplicated parts, and more (MUTATIONS below). The same seed and count always
give the same workbooks. vorka-batch takes them K at a time (one run after the other, each bounded by
the timeout; a run that dies or hangs is done again one workbook a run), and each is counted as

  refused        no copy, and a message that names the workbook (alone: exit not 0, with a message)
  copied, sound  a copy that the common reader (openpyxl) and a strict XML parser both accept
  COPIED DAMAGE  a copy whose ZIP or XML the strict parser or openpyxl's XML parser rejects: the
                 damage passed into the copy
  reader objects a copy of sound XML that openpyxl still refuses (its limits, or damage in meaning)
  SILENT         no copy and no message, or (alone) exit 0 without a copy
  CRASH          killed by a signal, or no answer within the timeout, when run alone

Refusals of inputs the reader accepts are counted too (strict, not a fault). Every case of the last
four kinds is listed with the command that writes it again; with --keep its workbook and copy are kept.
Exit status 1 when any case is COPIED DAMAGE, SILENT or CRASH.
"""

import argparse
import collections
import datetime
import io
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import warnings
import xml.etree.ElementTree as ElementTree
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "bench"))

from xlsx_package import write_package  # noqa: E402

NUMBERS = ["13800138000", "13912345678", "15011112222", "18688889999", "17700001111", "10012345678"]
FIXED_TIME = datetime.datetime(2024, 1, 2, 3, 4, 5)

# ----------------------------------------------------------------------------------------------- seeds


def rows(count):
    out = [["姓名", "手机号码", "金额", "备注"]]
    for i in range(count):
        number = NUMBERS[i % len(NUMBERS)]
        out.append([f"客户{i}", number if i % 3 else int(number), round(i * 1.25, 2), "老客户" if i % 4 else None])
    return out


def seed_openpyxl(path):
    import openpyxl

    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "客户"
    for row in rows(24):
        sheet.append(row)
    sheet["C2"].number_format = "0.00"
    book.create_sheet("备用")["A1"] = "空"
    book.properties.created = book.properties.modified = FIXED_TIME
    book.save(path)
    # openpyxl stamps the time of saving; the survey wants the same bytes every time.
    with zipfile.ZipFile(path) as z:
        entries = [(i.filename, z.read(i)) for i in z.infolist()]
    stamp = re.compile(rb"(<dcterms:modified[^>]*>)[^<]*")
    entries = [(n, stamp.sub(rb"\g<1>2024-01-02T03:04:05Z", d) if n == "docProps/core.xml" else d) for n, d in entries]
    return entries


def seed_xlsxwriter(path):
    import xlsxwriter

    book = xlsxwriter.Workbook(path, {"strings_to_numbers": False})
    book.set_properties({"created": FIXED_TIME, "title": "名单"})
    sheet = book.add_worksheet("名单")
    bold = book.add_format({"bold": True})
    for r, row in enumerate(rows(24)):
        for c, value in enumerate(row):
            if value is not None:
                sheet.write(r, c, value, bold if r == 0 else None)
    sheet.write_formula(25, 2, "=SUM(C2:C25)")
    book.close()
    with zipfile.ZipFile(path) as z:
        return [(i.filename, z.read(i)) for i in z.infolist()]


def seed_plain(path, with_r):
    """The benchmarks' minimal package: shared strings, a style sheet; rows with or without r."""
    strings, index = [], {}

    def text(s):
        if s not in index:
            index[s] = len(strings)
            strings.append(s)
        return index[s]

    body = []
    for r, row in enumerate(rows(24), 1):
        cells = []
        for c, value in enumerate(row):
            ref = f' r="{"ABCD"[c]}{r}"' if with_r else ""
            if isinstance(value, str):
                cells.append(f'<c{ref} t="s"><v>{text(value)}</v></c>')
            elif value is not None:
                style = ' s="1"' if c == 2 else ""
                cells.append(f"<c{ref}{style}><v>{value}</v></c>")
        number = f' r="{r}"' if with_r else ""
        body.append(f"<row{number}>" + "".join(cells) + "</row>")
    sheet = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
             '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
             '<dimension ref="A1:D25"/><sheetData>' + "".join(body) + "</sheetData></worksheet>")
    styles = ('<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/'
              'spreadsheetml/2006/main"><numFmts count="1"><numFmt numFmtId="164" formatCode="0.00"/></numFmts>'
              '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="1"><fill>'
              '<patternFill patternType="none"/></fill></fills><borders count="1"><border/></borders>'
              '<cellStyleXfs count="1"><xf/></cellStyleXfs><cellXfs count="2"><xf/><xf numFmtId="164" '
              'applyNumberFormat="1"/></cellXfs></styleSheet>')
    write_package(path, sheet, strings, sheet_name="客户", styles=styles)
    with zipfile.ZipFile(path) as z:
        return [(i.filename, z.read(i)) for i in z.infolist()]


def make_seeds(folder):
    makers = [("openpyxl", seed_openpyxl), ("xlsxwriter", seed_xlsxwriter),
              ("plain", lambda p: seed_plain(p, True)), ("plain-no-r", lambda p: seed_plain(p, False))]
    return [(name, maker(os.path.join(folder, f"seed-{name}.xlsx"))) for name, maker in makers]


def pack(entries):
    out = io.BytesIO()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # a duplicated name is meant
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in entries:
                z.writestr(zipfile.ZipInfo(name, date_time=FIXED_TIME.timetuple()[:6]), data,
                           compress_type=zipfile.ZIP_DEFLATED)
    return out.getvalue()


# ------------------------------------------------------------------------------------------- mutations
# Each takes (rng, entries) and returns (entries or raw bytes, what it did). Entries are [name, bytes].

FRAGMENTS = [b"<", b"&", b">", b"<x>", b"</x>", b"<x", b"<!--", b"-->", b"<!-- a -- b -->", b"<![CDATA[",
             b"]]>", b"<?x?>", b'<?xml version="1.0"?>', b"<!DOCTYPE x>", b"&#0;", b"&#xFFFE;", b"&#xD800;",
             b"&#x110000;", b"&#;", b"&#x;", b"&lt", b'<a b="1" b="2"/>', b"<p:x/>", b'<x xmlns:p=""/>',
             b"\x00", b"\x01", b"\x0c", b"\xff", b"\xc3", b"<\x80/>", b'x="1"', b"<1/>", b"<-x/>",
             b'<x 1="2"/>', b"<x a=b/>", b'<x a=\'1"/>', b'<x a="<"/>', b'<x a="&"/>', b"<x/ >", b"</>",
             b"<x></y>", b'<x a="1"b="2"/>', b"<:x/>", b"<x:/>", b'<x xmlns:xml="u"/>', b'<x xmlns:xmlns="u"/>',
             b"\xef\xbb\xbf", b"\r", b"\xc0\x80", b"\xf4\x90\x80\x80"]
IN_TAG = [b' a="1"', b' a="1"a="2"', b' p:x="1"', b' xmlns:p="u" p:x="1"', b' xml:space="x"', b"/", b'"',
          b" =", b" a", b' a="<"', b' a="&x;"', b' a="&#1;"', b' a="\x01"', b" a='1\"", b' xmlns:="u"',
          b' xmlns:p=""', b' :a="1"', b' a:="1"']
ENTITIES = [b"&nbsp;", b"&foo;", b"&AMP;", b"&copy;", b"&#x;", b"& ", b"&amp", b"&lt;&gt;&quot;&apos;&amp;"]
DECLARATIONS = [(rb'version="1.0"', b"version=1.0"), (rb'version="1.0"', b'version="2.0"'),
                (rb'encoding="UTF-8"', b'encoding="UTF-16"'), (rb'encoding="UTF-8"', b'encoding="GB2312"'),
                (rb'encoding="UTF-8"', b'encoding="X-NOT-AN-ENCODING"'), (rb'encoding="UTF-8"', b'encoding=""'),
                (rb'standalone="yes"', b'standalone="maybe"'), (rb"<\?xml", b" <?xml"), (rb"<\?xml", b"\n<?xml"),
                (rb"<\?xml", b"<?XML"), (rb"\?>", b">"), (rb"<\?xml", b"\xef\xbb\xbf\xef\xbb\xbf<?xml"),
                (rb'version="1.0"', b'encoding="UTF-8" version="1.0"'), (rb"<\?xml ", b"<?xml  ?><?xml ")]


def xml_entries(entries):
    return [i for i, (name, _) in enumerate(entries) if re.search(r"\.(xml|rels|vml)$", name, re.I)]


def pick_part(rng, entries):
    parts = xml_entries(entries)
    return rng.choice(parts) if parts else rng.randrange(len(entries))


def edit(rng, entries, change):
    """Applies change(rng, data) -> (data, what) to one XML part."""
    i = pick_part(rng, entries)
    name, data = entries[i]
    data, what = change(rng, data)
    entries[i] = [name, data]
    return entries, f"{name}: {what}"


def positions(data, pattern):
    return [m.start() for m in re.finditer(pattern, data)]


def at(rng, data, pattern, fallback=True):
    found = positions(data, pattern)
    if found:
        return rng.choice(found)
    return rng.randrange(len(data) + 1) if fallback else None


def flip_byte(rng, data):
    if not data:
        return data, "empty part left"
    p = rng.randrange(len(data))
    b = rng.randrange(256)
    return data[:p] + bytes([b]) + data[p + 1:], f"byte {p} set to 0x{b:02x}"


def flip_markup(rng, data):
    p = at(rng, data, rb'[<>"=/&:]')
    if p >= len(data):
        return flip_byte(rng, data)
    c = rng.choice(b'<>"=/&:? \'!')
    return data[:p] + bytes([c]) + data[p + 1:], f"byte {p} {data[p:p + 1]!r} set to {bytes([c])!r}"


def truncate(rng, data):
    p = rng.randrange(len(data) + 1)
    return data[:p], f"cut at byte {p} of {len(data)}"


def insert_markup(rng, data):
    p = at(rng, data, rb">") + 1 if rng.random() < 0.7 else rng.randrange(len(data) + 1)
    p = min(p, len(data))
    f = rng.choice(FRAGMENTS)
    return data[:p] + f + data[p:], f"{f!r} inserted at byte {p}"


def insert_in_tag(rng, data):
    p = at(rng, data, rb"<[A-Za-z_][^\s>/]*")
    m = re.match(rb"<[A-Za-z_][^\s>/]*", data[p:])
    p += m.end() if m else 0
    f = rng.choice(IN_TAG)
    return data[:p] + f + data[p:], f"{f!r} inserted into the tag at byte {p}"


def duplicate_attribute(rng, data):
    found = list(re.finditer(rb'<[A-Za-z_][^\s>/]*(\s+[^\s=>]+="[^"]*")', data))
    if not found:
        return insert_in_tag(rng, data)
    m = rng.choice(found)
    attr = m.group(1)
    return data[:m.end()] + attr + data[m.end():], f"attribute {attr.strip()!r} given twice at byte {m.start()}"


def undeclared_entity(rng, data):
    p = at(rng, data, rb">") + 1 if rng.random() < 0.6 else at(rng, data, rb'="') + 2
    p = min(p, len(data))
    e = rng.choice(ENTITIES)
    return data[:p] + e + data[p:], f"{e!r} inserted at byte {p}"


def broken_declaration(rng, data):
    old, new = rng.choice(DECLARATIONS)
    if not re.search(old, data):
        return b'<?xml version=1.0?>' + data, "a declaration without quotes put in front"
    return re.sub(old, new.replace(b"\\", b"\\\\"), data, count=1), f"{old.decode()} made {new!r}"


def wrong_encoding(rng, data):
    kind = rng.randrange(5)
    text = data.decode("utf-8", "replace")
    if kind == 0:
        return text.encode("utf-16"), "written as UTF-16, the declaration left as it is"
    if kind == 1:
        return text.replace('encoding="UTF-8"', 'encoding="UTF-16"').encode("utf-16-le"), "UTF-16LE without BOM"
    if kind == 2:
        return text.encode("gb18030", "replace"), "written as GB18030, declared UTF-8"
    if kind == 3:
        return text.encode("latin-1", "replace"), "written as Latin-1, declared UTF-8"
    return (text.replace('encoding="UTF-8"', 'encoding="ISO-8859-1"').encode("utf-8"),
            "declared ISO-8859-1, written as UTF-8")


def end_tag(rng, data):
    found = list(re.finditer(rb"</[^>]*>", data))
    if not found:
        return truncate(rng, data)
    m = rng.choice(found)
    if rng.random() < 0.5:
        return data[:m.start()] + data[m.end():], f"end tag {m.group()!r} removed"
    return data[:m.start()] + b"</zz>" + data[m.end():], f"end tag {m.group()!r} made </zz>"


def namespace(rng, data):
    found = list(re.finditer(rb'\sxmlns(:\w+)?="[^"]*"', data))
    if not found:
        return insert_in_tag(rng, data)
    m = rng.choice(found)
    return data[:m.start()] + data[m.end():], f"namespace declaration {m.group().strip()!r} removed"


def after_root(rng, data):
    f = rng.choice([b"<x/>", b"text", b"<!-- c -->", b"<?p?>", b"&amp;", b"<x>", b"\x00", b" "])
    return data + f, f"{f!r} after the root element"


def splice(rng, data):
    if len(data) < 4:
        return flip_byte(rng, data)
    a = rng.randrange(len(data))
    b = min(len(data), a + rng.randrange(1, 64))
    p = rng.randrange(len(data) + 1)
    return data[:p] + data[a:b] + data[p:], f"bytes {a}-{b} copied to byte {p}"


def remove_part(rng, entries):
    i = rng.randrange(len(entries))
    name = entries[i][0]
    del entries[i]
    return entries, f"{name} removed"


def duplicate_part(rng, entries):
    name, data = entries[rng.randrange(len(entries))]
    other = name if rng.random() < 0.5 else name.upper()
    if rng.random() < 0.5:
        data = data[:len(data) // 2]
    entries.append([other, data])
    return entries, f"{name} added again as {other}"


def rename_part(rng, entries):
    i = rng.randrange(len(entries))
    name = entries[i][0]
    new = rng.choice([name.upper(), name + "x", "/" + name, name.replace("/", "\\"), name.replace(".xml", ".XML")])
    entries[i][0] = new
    return entries, f"{name} renamed {new}"


def raw(change):
    def mutate(rng, entries):
        data, what = change(rng, pack(entries))
        return data, f"package: {what}"
    return mutate


def part(change):
    return lambda rng, entries: edit(rng, entries, change)


MUTATIONS = {
    "byte flip": part(flip_byte),
    "markup byte": part(flip_markup),
    "part cut": part(truncate),
    "package byte flip": raw(flip_byte),
    "package cut": raw(truncate),
    "inserted markup": part(insert_markup),
    "inserted in a tag": part(insert_in_tag),
    "duplicate attribute": part(duplicate_attribute),
    "undeclared entity": part(undeclared_entity),
    "broken declaration": part(broken_declaration),
    "wrong encoding": part(wrong_encoding),
    "end tag": part(end_tag),
    "namespace": part(namespace),
    "after the root": part(after_root),
    "splice": part(splice),
    "missing part": remove_part,
    "duplicated part": duplicate_part,
    "renamed part": rename_part,
}


def make_case(seeds, seed, index):
    rng = random.Random(f"{seed}:{index}")
    seed_name, entries = seeds[index % len(seeds)]
    kind = rng.choice(sorted(MUTATIONS))
    result, what = MUTATIONS[kind](rng, [list(e) for e in entries])
    data = result if isinstance(result, bytes) else pack(result)
    return seed_name, kind, what, data


# ------------------------------------------------------------------------------------------ the reader


class Timeout(Exception):
    pass


def on_alarm(signum, frame):
    raise Timeout()


def reader_fault(path, seconds=20):
    """Why the common reader or a strict XML parser rejects the workbook, or None."""
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(seconds)
    try:
        with zipfile.ZipFile(path) as z:
            bad = z.testzip()
            if bad:
                return f"zip: bad entry {bad}"
            for info in z.infolist():
                if re.search(r"\.(xml|rels|vml)$", info.filename, re.I):
                    try:
                        ElementTree.fromstring(z.read(info))
                    except ElementTree.ParseError as e:
                        return f"xml: {info.filename}: {e}"
        import openpyxl

        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            book = openpyxl.load_workbook(path)
            for sheet in book.worksheets:
                for _ in sheet.iter_rows(values_only=True):
                    pass
        return None
    except Timeout:
        return "reader: no answer in time"
    except Exception as e:  # the reader's own word, whatever it is
        return f"openpyxl: {type(e).__name__}: {str(e)[:160]}"
    finally:
        signal.alarm(0)


# ------------------------------------------------------------------------------------------- the runs


def run_batch(batch, workbooks, output, timeout):
    """Runs vorka-batch on the workbooks at once; (exit status or None on timeout, stdout, stderr)."""
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    try:
        done = subprocess.run([batch, "--output", output] + workbooks, capture_output=True, timeout=timeout,
                              env=env)
    except subprocess.TimeoutExpired:
        return None, "", ""
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def copy_outcome(copy):
    fault = reader_fault(copy)
    if fault is None:
        return "copied, sound", None
    # Damage in the XML or the ZIP is the copy's; the reader's own objections to sound XML are counted
    # apart, as they may be its limits rather than damage.
    damaged = fault.startswith(("xml:", "zip:")) or "XMLSyntaxError" in fault
    return ("COPIED DAMAGE" if damaged else "reader objects"), fault


def classify_alone(status, out, err, copy):
    """The outcome of a run of one workbook."""
    message = (err + out).strip()
    if status is None or status < 0 or status >= 128:
        return "CRASH", f"exit {status}"
    if status != 0:
        return ("refused", message.splitlines()[-1]) if message else ("SILENT", f"exit {status}, no message")
    if not os.path.exists(copy):
        return "SILENT", "exit 0 without a copy"
    return copy_outcome(copy)


def classify_group(workbook, out, err):
    """The outcome of one workbook of a run of several, and its copy: its line on stdout or stderr tells."""
    refusal = f"vorka-batch: {workbook}: "
    for line in err.splitlines():
        if line.startswith(refusal):
            return (("refused", line) if line[len(refusal):].strip() else ("SILENT", line)), None
    for line in out.splitlines():
        if line.startswith(workbook + ": ") and " -> " in line:
            copy = line.rsplit(" -> ", 1)[1]
            if os.path.exists(copy):
                return copy_outcome(copy), copy
    return ("SILENT", "no line for it, or no copy"), None


def survey_group(args, folder, cases):
    """Outcomes of the cases [(index, data)], run together; alone again when the run dies."""
    workbooks = []
    out_dir = os.path.join(folder, "out")
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    for index, data in cases:
        workbooks.append(os.path.join(folder, f"case-{index}.xlsx"))
        with open(workbooks[-1], "wb") as f:
            f.write(data)
    if len(cases) > 1:
        status, out, err = run_batch(args.batch, workbooks, out_dir, args.timeout)
        if status is not None and 0 <= status < 128:
            outcomes = [classify_group(w, out, err) for w in workbooks]
            return [o for o, _ in outcomes], workbooks, [c for _, c in outcomes]
    results, copies = [], []
    for workbook in workbooks:
        copies.append(os.path.join(out_dir, "copy-" + os.path.basename(workbook)))
        status, out, err = run_batch(args.batch, [workbook], copies[-1], args.timeout)
        results.append(classify_alone(status, out, err, copies[-1]))
    return results, workbooks, copies


FAULTS = ("COPIED DAMAGE", "reader objects", "SILENT", "CRASH")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--count", type=int, default=2200)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--batch", default=os.path.join(HERE, "..", "build", "bin", "vorka-batch"))
    parser.add_argument("--timeout", type=float, default=60, help="seconds a workbook may take")
    parser.add_argument("--per-run", type=int, default=20, help="workbooks given to one vorka-batch run")
    parser.add_argument("--keep", help="folder for the workbooks and copies of the faults")
    parser.add_argument("--case", type=int, help="only write this case's workbook (to --write)")
    parser.add_argument("--write")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="vorka-survey-")
    try:
        seeds = make_seeds(work)
        if args.case is not None:
            seed_name, kind, what, data = make_case(seeds, args.seed, args.case)
            with open(args.write, "wb") as f:
                f.write(data)
            print(f"case {args.case}: {seed_name}, {kind}: {what}")
            return 0
        # Undamaged, every seed must come through: otherwise the counts would say nothing.
        results, _, _ = survey_group(args, work, [(name, pack(entries)) for name, entries in seeds])
        for (name, _), (outcome, detail) in zip(seeds, results):
            if outcome != "copied, sound":
                print(f"seed {name}: {outcome}: {detail}", file=sys.stderr)
                return 2
        counts, by_kind, strict, faults = collections.Counter(), collections.defaultdict(collections.Counter), 0, []
        for first in range(0, args.count, args.per_run):
            made = [(i,) + make_case(seeds, args.seed, i) for i in range(first, min(args.count, first + args.per_run))]
            results, workbooks, copies = survey_group(args, work, [(m[0], m[4]) for m in made])
            for (index, seed_name, kind, what, _), (outcome, detail), workbook, copy in zip(
                    made, results, workbooks, copies):
                counts[outcome] += 1
                by_kind[kind][outcome] += 1
                if outcome == "refused" and reader_fault(workbook) is None:
                    strict += 1
                if outcome in FAULTS:
                    faults.append((index, seed_name, kind, what, outcome, detail))
                    if args.keep:
                        os.makedirs(args.keep, exist_ok=True)
                        shutil.copy(workbook, os.path.join(args.keep, f"case-{index}.xlsx"))
                        if copy and os.path.exists(copy):
                            shutil.copy(copy, os.path.join(args.keep, f"case-{index}-copy.xlsx"))
            print(f"... {min(args.count, first + args.per_run)} of {args.count}", file=sys.stderr, flush=True)
        report(args, counts, by_kind, strict, faults)
        return 1 if any(f[4] != "reader objects" for f in faults) else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def report(args, counts, by_kind, strict, faults):
    outcomes = ["refused", "copied, sound", "COPIED DAMAGE", "reader objects", "SILENT", "CRASH"]
    print(f"{args.count} mutated workbooks, seed {args.seed}")
    for outcome in outcomes:
        print(f"  {outcome:14} {counts[outcome]}")
    print(f"  (refused although the reader takes the input: {strict})")
    print("\nmutation" + "".join(f" | {o}" for o in outcomes))
    for kind in sorted(by_kind):
        print(kind + "".join(f" | {by_kind[kind][o]}" for o in outcomes))
    for index, seed_name, kind, what, outcome, detail in faults:
        print(f"\ncase {index} ({seed_name}, {kind}: {what}): {outcome}\n  {detail}\n"
              f"  again: {sys.argv[0]} --seed {args.seed} --case {index} --write case-{index}.xlsx")


if __name__ == "__main__":
    sys.exit(main())
