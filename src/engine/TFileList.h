#pragma once

#include "engine/TCnHashTable.h"
#include "engine/TGetData.h"
#include "engine/TGetDataBlocks.h"
#include "engine/TTextBlocks.h"

#include <QString>
#include <QStringList>

// Marker type for the duplicate table: its values are always null and never objects.
struct TNoValue;

// One workbook added by the user, carried through reading, lookup, filtering and export. Used by at
// most one worker at a time; the job controller decides who.
class TFileList {
public:
    TFileList() = default;
    ~TFileList();
    TFileList(const TFileList&) = delete;
    TFileList& operator=(const TFileList&) = delete;

private:
    // First, so it goes last: after the rows and results that use its texts.
    TTextBlocks texts_;

public:
    QString FileName;     // the file's name without its folder, as listed
    QString FilePath;     // full path as chosen or dropped; the export opens it again
    QStringList SLData;   // rows of the worksheet read, cells separated by a tab; row 0 is the header
    qint8 stat = -1;      // -1 being read, 0 read, 1 looked up
    qint32 SheetPage = 1; // 1-based worksheet whose rows are in SLData
    qint32 iCol = 0;      // 1-based last used column as the grid found it; results go to iCol+1..+4
    qint32 iMobCol = 0;   // 1-based number column, 0 when not found yet
    // Numbers only as 11 plain digits, looked up by the cell's first seven characters (NumberRules);
    // false reads them as people write them. Set before any work starts, the same for every step.
    bool bStrictNumbers = false;
    TCnHashTableSmall<TGetData>* objdata = nullptr; // lookup results, owned with their values
    qsizetype iResolvedRows = 0; // rows the last lookup matched, whether or not it kept their results
    TCnHashTableSmall<TNoValue>* objFilter = nullptr; // numbers of removed duplicate rows, owned

    // The lookup makes its results for objdata here, in blocks: a million separate allocations would
    // cost more than the lookup itself. The record destroys each of them once, when it goes.
    void ReserveResults(qsizetype results) { results_.Reserve(size_t(results)); }
    TGetData* NewResult(TGetData&& data) { return results_.Make(std::move(data)); }
    // The texts the lookup writes (result numbers, extended rows) are made the same way.
    QString NewText(std::initializer_list<QStringView> parts) { return texts_.Make(parts); }

private:
    TGetDataBlocks results_;
};
