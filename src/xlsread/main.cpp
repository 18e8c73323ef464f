// vorka-xlsread SHEET FILE: reads the .xls workbook FILE with FreeXL and writes to its standard output
// the worksheet count (SHEET 0) or the rows of worksheet SHEET, as frames (sheets/XlsRowFrames.h). The
// program and vorka-batch start it for every .xls they read, so that a damaged file that crashes FreeXL
// ends only this process. Exit 0 when every frame was written.

#include "xlsread/FreeXlDump.h"

#include <QByteArray>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

// FreeXL takes room for a worksheet's cells by the dimensions the file declares: a damaged file of a
// few kilobytes can ask for gigabytes. Past this the allocation fails, and whether FreeXL reports it or
// this program ends on it, the workbook is refused; an honest BIFF8 sheet (65,536 rows of 256 cells)
// needs far less. Not under the
// sanitizers, whose shadow memory the limit would take.
constexpr rlim_t kMemoryLimit = rlim_t(1) << 30;

void LimitMemory()
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return;
#endif
#endif
    const rlimit limit{kMemoryLimit, kMemoryLimit};
    setrlimit(RLIMIT_DATA, &limit);
#endif
}

} // namespace

int main(int argc, char** argv)
{
    // A reader whose parent has gone has no one to answer.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    LimitMemory();
    bool number = false;
    const int sheet = argc == 3 ? QByteArray(argv[1]).toInt(&number) : -1;
    if (!number || sheet < 0) {
        std::fputs("usage: vorka-xlsread SHEET FILE (SHEET 0: the worksheet count)\n", stderr);
        return 2;
    }
    bool written = true;
    FreeXlDump::Write(QFile::decodeName(argv[2]), sheet, [&written](const QByteArray& frame) {
        written = written &&
                  std::fwrite(frame.constData(), 1, size_t(frame.size()), stdout) == size_t(frame.size());
        return written;
    });
    return std::fflush(stdout) == 0 && written ? 0 : 1;
}
