#!/usr/bin/python3
"""Drives a headless LibreOffice Calc for vorka's workbook engine.

Usage: vorka_bridge.py JOB.json

The job file says what to do ("count", "read" or "write"), where the office program and its fresh profile
are, and where the answer goes. The script starts its own soffice, connects over a named pipe, does the
job in blocks (never one call per cell), writes the answer file and always ends the office it started.
It prints one line per finished step so the caller can tell a slow job from a stuck one.

The caller starts this script as the leader of a new process group; soffice and its children join that
group, so the caller can end all of them at once when a step takes too long.
"""

import csv
import json
import os
import signal
import subprocess
import sys
import time

CONNECT_SECONDS = 90
QUIT_SECONDS = 20


class JobError(Exception):
    """A failure told to the user; `code` lets the caller pick its own wording for known cases."""

    def __init__(self, message, code="failed"):
        super().__init__(message)
        self.code = code


class CallerGone(JobError):
    pass


def beat(step):
    """Tells the caller a step has ended; a caller that has gone ends the job."""
    try:
        print(step, flush=True)
    except OSError:
        # Nobody reads any more: stop writing to the pipe and stop working for nobody.
        sys.stdout = open(os.devnull, "w")
        raise CallerGone("the program that asked for this job has ended")


def file_url(path):
    import uno

    return uno.systemPathToFileUrl(os.path.abspath(path))


def prop(name, value):
    from com.sun.star.beans import PropertyValue

    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


class Office:
    """One soffice of our own: started, connected, and ended however the job went."""

    def __init__(self, job):
        self.program = job["soffice"]
        self.profile = job["profile"]
        self.pipe = job["pipe"]
        self.name = job.get("name", "the workbook")
        self.process = None
        self.context = None
        self.desktop = None

    def start(self):
        args = [
            self.program,
            "--headless",
            "--invisible",
            "--norestore",
            "--nologo",
            "--nodefault",
            "--nolockcheck",
            "--accept=pipe,name=%s;urp;" % self.pipe,
            "-env:UserInstallation=%s" % self.profile,
        ]
        try:
            self.process = subprocess.Popen(
                args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL
            )
        except OSError as e:
            raise JobError("LibreOffice could not be started: %s" % e.strerror, "no-office")
        beat("started")
        self.desktop = self._connect()
        beat("connected")

    def _connect(self):
        import uno
        from com.sun.star.connection import NoConnectException

        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        url = "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe
        deadline = time.monotonic() + CONNECT_SECONDS
        while True:
            try:
                self.context = resolver.resolve(url)
                return self.context.ServiceManager.createInstanceWithContext(
                    "com.sun.star.frame.Desktop", self.context
                )
            except NoConnectException:
                pass
            if self.process.poll() is not None:
                raise JobError("LibreOffice ended while starting (exit code %d)" % self.process.returncode)
            if time.monotonic() > deadline:
                raise JobError("LibreOffice did not answer within %d seconds" % CONNECT_SECONDS)
            time.sleep(0.2)

    def open(self, path):
        url = file_url(path)
        try:
            doc = self.desktop.loadComponentFromURL(
                url, "_blank", 0, (prop("Hidden", True), prop("ReadOnly", False), prop("MacroExecutionMode", 0))
            )
        except Exception as e:
            detail = getattr(e, "Message", "") or str(e)
            raise JobError("LibreOffice could not open %s: %s" % (self.name, detail), "open")
        if doc is None or not doc.supportsService("com.sun.star.sheet.SpreadsheetDocument") or not is_workbook(
            doc, path
        ):
            if doc is not None:
                doc.close(True)
            raise JobError("LibreOffice could not open %s: it is damaged or not a workbook" % self.name, "open")
        beat("opened")
        return doc

    def end(self):
        if self.process is None:
            return
        if self.desktop is not None:
            try:
                self.desktop.terminate()
            except Exception:
                pass  # the connection drops while the office shuts down
        try:
            self.process.wait(QUIT_SECONDS)
        except subprocess.TimeoutExpired:
            pass
        kill_own_group()
        try:
            os.unlink("/tmp/OSL_PIPE_%d_%s" % (os.getuid(), self.pipe))
        except OSError:
            pass


TEXT_FILTER = "Text - txt - csv (StarCalc)"


def is_workbook(doc, path):
    """Calc takes any file as text when nothing else fits; a damaged binary workbook is not text."""
    filters = [p.Value for p in doc.getArgs() if p.Name == "FilterName"]
    if filters != [TEXT_FILTER]:
        return True
    with open(path, "rb") as f:
        head = f.read(65536)
    if head.startswith((b"\xff\xfe", b"\xfe\xff")):
        return True  # UTF-16 text
    return not any(b < 9 or 13 < b < 32 and b != 27 for b in head)


def kill_own_group():
    """Ends every other process of this script's group (soffice and whatever it started)."""
    me = os.getpid()
    group = os.getpgid(0)
    deadline = time.monotonic() + 5
    while True:
        left = []
        for name in os.listdir("/proc"):
            if not name.isdigit() or int(name) == me:
                continue
            pid = int(name)
            try:
                if os.getpgid(pid) != group or process_state(pid) == "Z":
                    continue
                os.kill(pid, signal.SIGKILL)
                left.append(pid)
            except OSError:
                continue
        if not left or time.monotonic() > deadline:
            return
        time.sleep(0.05)


def process_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def sheet_at(office, doc, index):
    sheets = doc.Sheets
    if index < 1 or index > sheets.Count:
        raise JobError("%s has no worksheet %d" % (office.name, index), "no-sheet")
    return sheets.getByIndex(index - 1)


def do_count(office, job, answer):
    doc = office.open(job["source"])
    try:
        answer["count"] = doc.Sheets.Count
    finally:
        doc.close(True)


def clean_cell(text):
    return text.replace("\r\n", " ").replace("\t", " ").replace("\r", " ").replace("\n", " ")


def do_read(office, job, answer):
    """The sheet's cells as shown, through Calc's own text export, one line per row."""
    doc = office.open(job["source"])
    try:
        sheet_at(office, doc, job["sheet"])
        # Calc names the text file after the sheet, so it goes to a folder of its own.
        folder = job["rows"] + ".d"
        os.makedirs(folder, exist_ok=True)
        # Tab separated, '"' quotes where needed, UTF-8, cells as shown, the chosen sheet only.
        options = "9,34,76,1,,0,false,true,true,false,false,%d" % job["sheet"]
        doc.storeToURL(
            file_url(os.path.join(folder, "sheet.csv")),
            (prop("FilterName", "Text - txt - csv (StarCalc)"), prop("FilterOptions", options)),
        )
        beat("exported")
    finally:
        doc.close(True)
    written = [os.path.join(folder, name) for name in os.listdir(folder)]
    if len(written) != 1:
        raise JobError("LibreOffice wrote no text for worksheet %d" % job["sheet"])
    rows = []
    with open(written[0], encoding="utf-8-sig", newline="") as f:
        for cells in csv.reader(f, delimiter="\t", quotechar='"'):
            rows.append("\t".join(clean_cell(c) for c in cells))
    with open(job["rows"], "w", encoding="utf-8", newline="") as f:
        f.write("\n".join(rows))
    answer["count"] = len(rows)


def runs(numbers):
    """Consecutive runs of ascending numbers as (first, length)."""
    out = []
    for n in numbers:
        if out and out[-1][0] + out[-1][1] == n:
            out[-1][1] += 1
        else:
            out.append([n, 1])
    return out


# Cell contents that a block write must not cover: values, dates, texts, formulas.
CONTENT_FLAGS = 1 | 2 | 4 | 16
BLOCK_ROWS = 20000
DELETE_RUNS_PER_BEAT = 100


def write_blocks(sheet, first_col, writes):
    """Writes the rows' texts in as few setDataArray calls as possible.

    Rows without values between two written rows join the block (as empty cells) when those cells are
    empty anyway; a cell with content there splits the block, so nothing of the user's is overwritten.
    Python strings become text cells, so number-like texts stay texts.
    """
    if not writes:
        return
    width = max(len(texts) for _, texts in writes)
    if width == 0:
        return
    last_col = first_col + width - 1
    span = sheet.getCellRangeByPosition(first_col, writes[0][0] - 1, last_col, writes[-1][0] - 1)
    taken = set()
    for address in span.queryContentCells(CONTENT_FLAGS).RangeAddresses:
        taken.update(range(address.StartRow + 1, address.EndRow + 2))
    empty = ("",) * width
    i = 0
    while i < len(writes):
        start = writes[i][0]
        data = [tuple(writes[i][1]) + ("",) * (width - len(writes[i][1]))]
        j = i + 1
        while j < len(writes):
            row, texts = writes[j]
            gap = range(start + len(data), row)
            if row - start >= BLOCK_ROWS or any(r in taken for r in gap):
                break
            data.extend(empty for _ in gap)
            data.append(tuple(texts) + ("",) * (width - len(texts)))
            j += 1
        cells = sheet.getCellRangeByPosition(first_col, start - 1, last_col, start + len(data) - 2)
        cells.setDataArray(tuple(data))
        beat("wrote %d" % j)
        i = j


def delete_rows(sheet, rows):
    """Removes the rows, runs of neighbours at once, from the bottom up so the numbers stay valid."""
    for n, (first, length) in enumerate(reversed(runs(rows)), 1):
        sheet.Rows.removeByIndex(first - 1, length)
        if n % DELETE_RUNS_PER_BEAT == 0:
            beat("deleted %d" % n)


def do_write(office, job, answer):
    doc = office.open(job["source"])
    try:
        sheet = sheet_at(office, doc, job["sheet"])
        # Nobody will undo these changes or look at them on a screen; skipping both saves a fifth.
        doc.UndoManager.lock()
        doc.lockControllers()
        write_blocks(sheet, job["firstCol"] - 1, job["writes"])
        delete_rows(sheet, job["deleted"])
        beat("deleted")
        try:
            doc.storeToURL(file_url(job["target"]), (prop("FilterName", job["filter"]), prop("Overwrite", True)))
        except Exception as e:
            detail = getattr(e, "Message", "") or str(e)
            raise JobError("LibreOffice could not save the copy: %s" % detail, "store")
        beat("stored")
    finally:
        doc.close(True)


JOBS = {"count": do_count, "read": do_read, "write": do_write}


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        job = json.load(f)
    answer = {"ok": False, "error": "", "code": ""}
    office = None
    try:
        try:
            import uno  # noqa: F401  (python3-uno)
        except ImportError:
            raise JobError("python3-uno is not installed", "no-uno")
        office = Office(job)
        office.start()
        JOBS[job["op"]](office, job, answer)
        answer["ok"] = True
    except JobError as e:
        answer["error"], answer["code"] = str(e), e.code
    except Exception as e:
        answer["error"] = "LibreOffice failed: %s" % (getattr(e, "Message", "") or e)
    finally:
        try:
            with open(job["answer"], "w", encoding="utf-8") as f:
                json.dump(answer, f)
        finally:
            if office is not None:
                office.end()
    return 0


if __name__ == "__main__":
    sys.exit(main())
