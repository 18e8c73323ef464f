#pragma once

#include "engine/TCnHashTable.h"
#include "engine/TGetData.h"
#include "engine/TGetDataBlocks.h"
#include "engine/TRowFindings.h"
#include "engine/TTextBlocks.h"

#include <QString>
#include <QStringList>

#include <memory>

// Marker type for the duplicate table: its values are always null and never objects.
struct TNoValue;

// What the reading found in a workbook and what the later steps made of it: the rows, where their
// columns are, the lookup results and the numbers of removed duplicate rows. A value that moves whole
// into the worker doing the next step and back when that step has ended; it is never shared between
// threads.
struct TRecordData {
    TRecordData();
    ~TRecordData();
    TRecordData(TRecordData&& other) noexcept;
    TRecordData& operator=(TRecordData&& other) noexcept;

    // First, so they go last: after the rows and results that use their texts.
    std::unique_ptr<TTextBlocks> texts;

    // Rows of the worksheet read, cells separated by a tab; row 0 is the header. The filter takes out the
    // rows it removes, except where its findings say they are still listed (RowsLeft).
    QStringList SLData;
    qint32 SheetPage = 1; // 1-based worksheet whose rows are in SLData
    qint32 iCol = 0;      // 1-based last used column as the grid found it; results go to iCol+1..+4
    qint32 iMobCol = 0;   // 1-based number column, 0 when not found yet
    // Numbers only as 11 plain digits, looked up by the cell's first seven characters (NumberRules);
    // false reads them as people write them. Set before any work starts, the same for every step.
    bool bStrictNumbers = false;
    std::unique_ptr<TCnHashTableSmall<TGetData>> objdata; // lookup results
    qsizetype iResolvedRows = 0; // rows the last lookup matched, whether or not it kept their results
    std::unique_ptr<TCnHashTableSmall<TNoValue>> objFilter; // numbers of removed duplicate rows
    // Per row, what the lookup and the filter found, where they recorded it (TJobController); else null.
    std::unique_ptr<TRowFindings> rowFindings;

    // The rows the filter kept, header included: SLData less the removed rows it still lists.
    qsizetype RowsLeft() const
    {
        const bool listed = rowFindings && rowFindings->removedListed;
        return SLData.size() - (listed ? qsizetype(rowFindings->removed.size()) : 0);
    }

    // The lookup makes its results for objdata here, in blocks: a million separate allocations would
    // cost more than the lookup itself. Each of them is destroyed once, when the data goes.
    void ReserveResults(qsizetype results) { results_->Reserve(size_t(results)); }
    TGetData* NewResult(TGetData&& data) { return results_->Make(std::move(data)); }
    // The texts the lookup writes (result numbers, extended rows) are made the same way.
    QString NewText(std::initializer_list<QStringView> parts) { return texts->Make(parts); }

private:
    void ReleaseResults();
    void TakeFrom(TRecordData& other) noexcept;

    std::unique_ptr<TGetDataBlocks> results_;
};

// Where a loaded file stands.
enum class TFileState { Reading, Read, LookedUp };

// One workbook added by the user, carried through reading, lookup, filtering and export. The job
// controller owns it and is the only one that changes it, on its own thread, from what a worker hands
// back; everyone else reads it. While a worker holds the data, the rows stay readable as they were
// before that work began.
class TFileList {
public:
    TFileList(const QString& path, bool strictNumbers);
    TFileList(const TFileList&) = delete;
    TFileList& operator=(const TFileList&) = delete;

    const QString& FileName() const { return fileName_; } // without its folder, as listed
    const QString& FilePath() const { return filePath_; } // as chosen or dropped; the export opens it
    TFileState State() const { return state_; }
    const TRecordData& Data() const { return data_; }
    const QStringList& SLData() const { return data_.SLData; }

private:
    friend class TJobController;
    friend struct TFileListProbe; // tests put a record into a state directly
    // Hands the data to a worker. With `keepRows` the record keeps a copy of the rows to show meanwhile,
    // which costs the worker a copy of the row list (not of the texts) once it changes the rows.
    TRecordData TakeData(bool keepRows);
    void PutData(TRecordData data, TFileState state);

    QString fileName_;
    QString filePath_;
    TFileState state_ = TFileState::Reading;
    TRecordData data_;
};
