#pragma once

// What an export changes in the worksheet that was read, decided from the worksheet's rows as they are on
// disk: every row down to the last one is visited; a row whose number cell has a lookup result gets
// province, city, carrier and card type after the last used column; of every number the duplicate filter
// removed, the first row stays and each later row goes. Numbers compare by their key as the lookup and
// the filter read them (NumberRules). Rows keep their numbering on disk.

#include "engine/TAreaInfo.h"
#include "engine/TCnHashTable.h"
#include "engine/TGetData.h"
#include "sheets/TWorkbookEngine.h"

#include <QSet>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

struct TRecordData;
struct TRowFindings;
struct TNoValue;

class TExportPlan {
public:
    // Called with the worksheet row number, counted as if the deleted rows above were already gone, for
    // every fifth row whose number key has 11 characters.
    using Progress = std::function<void(qint32 row)>;

    // A plan for the record as it stands.
    static TExportPlan For(const TRecordData& record);

    TSheetChanges Make(const QStringList& rows, const Progress& progress = {}) const;

    // The segment table, asked where the lookup kept no results (TNumberResults).
    void SetSegments(const TSegmentTable* segments) { segments_ = segments; }
    // Set when `rows` given to Make are the very rows the lookup and the filter recorded their findings
    // from: the plan then merges those instead of reading every row again.
    void SetRowFindings(const TRowFindings* findings) { findings_ = findings; }

private:
    // The four texts of a result as one list per combination, shared by every row that shows it: a
    // million rows then cost no list of their own.
    class TResultTexts {
    public:
        QStringList Of(const TGetData& data) { return Of(data.pro, data.city, data.YYS, data.card); }
        // `own` copies the texts; texts that outlive the changes, like the segment table's, are shared.
        QStringList Of(const QString& pro, const QString& city, const QString& carrier, const QString& card,
                       bool own = true);

    private:
        using TKey = std::array<const QChar*, 4>;
        // Open addressing in a table that stays small (a few thousand combinations) and in the cache:
        // every row asks it, and a node-based map costs a wait for memory per row.
        struct TSlot {
            TKey key{};
            QStringList texts; // empty in a free slot
        };
        static size_t HashOf(const TKey& key);
        void Grow();
        std::vector<TSlot> slots_ = std::vector<TSlot>(64);
        size_t used_ = 0;
    };

    // The numbers the duplicate filter removed, one hashed bit each: most rows hold a number that was
    // never removed, and a clear bit in a table small enough to stay in the cache tells so, where a probe
    // of the filter's own table would wait for memory for nearly every row. A set bit asks the filter.
    class TRemovedBits {
    public:
        explicit TRemovedBits(const TCnHashTableSmall<TNoValue>* removed);
        bool MayHold(quint64 code) const
        {
            const size_t bit = BitOf(code);
            return !bits_.empty() && (bits_[bit >> 6] >> (bit & 63) & 1) != 0;
        }

    private:
        size_t BitOf(quint64 code) const { return size_t((code * 0x9E3779B97F4A7C15ULL) >> 40) & mask_; }
        std::vector<quint64> bits_;
        size_t mask_ = 0;
    };

    qint32 sheet_ = 1;    // 1-based worksheet
    qint32 iCol_ = 0;     // the four values go to columns iCol+1..iCol+4
    qint32 iMobCol_ = 0;  // 1-based number column; 0 plans nothing
    bool strict_ = false; // the record's number rule (TRecordData::bStrictNumbers)
    const TCnHashTableSmall<TGetData>* objdata_ = nullptr;
    const TSegmentTable* segments_ = nullptr;
    const TCnHashTableSmall<TNoValue>* objFilter_ = nullptr;
    const TRowFindings* findings_ = nullptr;

    bool FindingsHold(const QStringList& rows) const;
    void MakeFromRows(const QStringList& rows, TSheetChanges& changes, const Progress& progress) const;
    void MakeFromFindings(const QStringList& rows, TSheetChanges& changes, const Progress& progress) const;
    void PlanRow(qint32 row, QStringView key, const TGetData* data, const TRemovedBits& removed,
                 QSet<QString>& kept, TResultTexts& texts, TSheetChanges& changes,
                 const Progress& progress) const;
};
