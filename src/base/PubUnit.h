#pragma once

// Small free functions used all over the program: program folder and name, file size and version,
// the log file, text helpers, a random number, message boxes, opening a web address, ending processes.

#include <QString>

#include <atomic>
#include <functional>

// Logging switch, false until the main window turns it on; only WriteLog reads it.
extern std::atomic<bool> LogEnabled;

// The program folder, always ending in a path delimiter. VORKA_APP_DIR overrides it.
QString GetAppPath();
// The running program's file name without its folder, extension included.
QString GetExeName();
// The text with a trailing '/' added, unless it is blank or already ends in one.
QString AddPathDelim(const QString& text);
// The file's size in bytes (low 32 bits); 0 when it cannot be read.
qint32 FileSizeOf(const QString& path);
// "major.minor.release.build" from the file's .fileversion note; "1.0.0.0" when absent or unreadable.
QString GetFileVer(const QString& path);
// Appends "<date> <time> : <text>" as one line to logs.txt in ProgramPlaces::LogFolder (the program
// folder, or a packaged install's XDG state folder) while LogEnabled is true. Safe from several
// threads: each call writes one whole line. Never throws: a log that cannot be
// written must not turn the work it records into a failure; false tells that the line was not written.
bool WriteLog(const QString& text) noexcept;

// The ASCII digits of the text, in order.
QString DigitsOnly(const QString& text);
// The text after the first `open`, cut before the next `close`; empty when `open` does not occur.
QString CopyBetween(const QString& open, const QString& close, const QString& text);
// The text after the last `ch`; `fallback` when `ch` does not occur.
QString AfterLastChar(const QString& text, QChar ch, const QString& fallback);
// The text before the last `ch`; the whole text when `ch` does not occur.
QString BeforeLastChar(const QString& text, QChar ch);
// 1..n for n >= 1, reseeded from the clock before every draw; n itself for n <= 0.
qint32 RandomUpTo(qint32 n);

// Message boxes: kind 1 information, 2 warning, 3 error (result 0), 4 OK/Cancel question (result
// IDOK or IDCANCEL); any other kind shows nothing and gives 0. Only the main thread shows boxes.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
int ShowMsg(const QString& text, const QString& caption, quint8 kind);
// Who shows the boxes: the window installs real message boxes; tests install an answerer. Without a
// presenter no box is shown, kind 4 answers IDCANCEL and the others 0.
using MessagePresenter = std::function<int(const QString& text, const QString& caption, quint8 kind)>;
void SetMessagePresenter(MessagePresenter presenter);

// Opens a web address with the desktop's handler (xdg-open), passed as one argument, never via a shell.
void OpenUrl(const QString& address);
// Who opens the addresses: unset, the desktop's handler; tests install a recorder instead.
using UrlOpener = std::function<void(const QString& address)>;
void SetUrlOpener(UrlOpener opener);
// Ends (SIGKILL) every process of this user whose program file name equals `name` (A-Z compared
// without case). True when the last attempt succeeded; false when none matched.
bool KillProcessByName(const QString& name);
// True while a process of this user runs the program file at `path` (also after the file was replaced).
bool ProgramRunning(const QString& path);
// Ends (SIGKILL) every process of this user that runs the program file at `path`; never the own one.
void KillProgram(const QString& path);
// Ends the process with that id; for the program's own id the program ends at once with exit code 0.
bool KillProcessById(qint64 pid);
