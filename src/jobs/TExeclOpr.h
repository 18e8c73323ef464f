#pragma once

// Reads one worksheet of a workbook into its record's rows. Worksheet 1 is taken unless its text would be
// under 100 bytes; then worksheet 2, and under the same test worksheet 3. When the next worksheet does
// not exist, the rows of the last one read stand. Trailing blank rows are dropped. A caller that knows
// the worksheet it wants names it by SetFixedSheet() before Start() and that one is read, whatever its
// size. The rows and where their columns are come back as a new record's data, which the completion
// handler takes.
//
//     auto* reader = new TExeclOpr(path, strictNumbers);
//     reader->SetOnDone(LoadDone);   // runs on the UI thread, after a failure too; TakeData() there
//     reader->Start();

#include "base/TWorkerThread.h"
#include "engine/TFileList.h"
#include "sheets/TWorkbookEngine.h"

#include <QString>
#include <QStringList>

#include <memory>

class TExeclOpr : public TWorkerThread {
public:
    // `engines` defaults to the program's engine chain; `strictNumbers` is the record's number rule.
    TExeclOpr(const QString& path, bool strictNumbers, std::unique_ptr<TWorkbookEngine> engines = nullptr);
    ~TExeclOpr() override;

    // The size, in bytes, of the worksheet saved as Unicode text: a 2-byte mark, then every row with its
    // tabs and a CR LF, two bytes per UTF-16 unit.
    static qint64 UnicodeTextSize(const QStringList& rows);
    // Drops the rows at the end that hold nothing but blanks and tabs.
    static void RemoveTrailingBlankRows(QStringList& rows);

    // The 1-based worksheet to read instead of choosing one; 0 chooses.
    void SetFixedSheet(qint32 sheet) { fixedSheet_ = sheet; }
    // Data rows cut to their number cells (NumberOnlyRows); for no grid.
    void SetNumbersOnly(bool numbersOnly) { numbersOnly_ = numbersOnly; }
    // Why the reading failed, in words for the user; empty on success.
    const QString& Error() const { return error_; }

    // What was read: the rows (filled on success), the 1-based worksheet they came from (0 until one was
    // read) and their last used column (ResultColumn) as iCol, taken before any row is cut. For the
    // completion handler.
    TRecordData TakeData() { return std::move(data_); }

protected:
    void Execute() override;

private:
    bool ReadRows();
    bool ReadOne(int sheet, QStringList& rows, TNumberRowsCut& cut);

    QString FileName_;   // full path of the workbook
    QString ExFileName_; // the workbook's file name without its folder
    qint32 fixedSheet_ = 0;
    bool numbersOnly_ = false;
    QString error_;
    std::unique_ptr<TWorkbookEngine> engines_;
    TRecordData data_;
};
