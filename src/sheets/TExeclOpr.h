#pragma once

// Reads one worksheet of a workbook into its record's rows. Worksheet 1 is taken unless its text would be
// under 100 bytes; then worksheet 2, and under the same test worksheet 3. When the next worksheet does
// not exist, the rows of the last one read stand. Trailing blank rows are dropped. A caller that knows
// the worksheet it wants sets FixedSheet before Start() and that one is read, whatever its size.
//
//     auto* reader = new TExeclOpr(record, path);
//     reader->SetOnDone(LoadDone);   // runs on the UI thread, after a failure too
//     reader->Start();

#include "base/TWorkerThread.h"
#include "sheets/TWorkbookEngine.h"

#include <QString>
#include <QStringList>

#include <memory>

class TFileList;

class TExeclOpr : public TWorkerThread {
public:
    // `engines` defaults to the program's engine chain.
    TExeclOpr(TFileList* record, const QString& path, std::unique_ptr<TWorkbookEngine> engines = nullptr);
    ~TExeclOpr() override;

    // The size, in bytes, of the worksheet saved as Unicode text: a 2-byte mark, then every row with its
    // tabs and a CR LF, two bytes per UTF-16 unit.
    static qint64 UnicodeTextSize(const QStringList& rows);
    // Drops the rows at the end that hold nothing but blanks and tabs.
    static void RemoveTrailingBlankRows(QStringList& rows);

    QString FileName_;         // full path of the workbook
    qint32 FixedSheet = 0;     // 1-based worksheet to read instead of choosing one; 0 chooses
    bool bNumbersOnly = false; // data rows cut to their number cells (NumberOnlyRows); for no grid
    QStringList* SLList;       // the record's rows, filled on success
    qint32 SheetPage = 0;      // 1-based worksheet whose rows were taken; 0 until one was read
    qint32 LastUsedCol = 0;    // the rows' last used column (ResultColumn), taken before any row is cut
    QString ExFileName;        // the workbook's file name without its folder
    TFileList* FileList;       // the record this reading fills; the completion handler finds it here
    QString sError;            // why the reading failed, in words for the user; empty on success

protected:
    void Execute() override;

private:
    bool ReadRows();

    std::unique_ptr<TWorkbookEngine> engines_;
};
