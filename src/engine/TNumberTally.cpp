/*
 * Builds a TNumberTally from a record. The row and removal totals come from the record itself. The
 * per-number counts are either merged from the row findings left by the lookup and the filter, or
 * counted afresh by probing each number cell's result. Province and carrier names are counted by
 * the address and length of their text, and become text keys only once the rows are done.
 */
#include "engine/TNumberTally.h"

#include "engine/NumberCells.h"
#include "engine/TFileList.h"
#include "engine/TNumberResults.h"

#include <functional>
#include <unordered_map>
#include <utility>

namespace {

// Counts by where a name's text lies: every result of one segment shows the same texts of the table, so
// a million rows hash no text, and the counts are filed by their texts once the rows are done.
class TCountsByPlace {
public:
    // Keyed by address and length, not content: equal texts stored in two places count apart here
    // and only merge in FileInto.
    void Add(QStringView name) { ++counts_[{name.data(), name.size()}]; }
    void FileInto(QHash<QString, qint64>& counts) const
    {
        for (const auto& [place, count] : counts_) {
            const QString name = QString::fromRawData(place.first, place.second);
            auto found = counts.find(name);
            if (found == counts.end())
                found = counts.insert(QString(name.constData(), name.size()), 0);
            *found += count;
        }
    }

private:
    using TPlace = std::pair<const QChar*, qsizetype>;
    struct THash {
        size_t operator()(const TPlace& place) const noexcept
        {
            return std::hash<const void*>()(place.first) ^ size_t(place.second);
        }
    };
    std::unordered_map<TPlace, qint64, THash> counts_;
};

} // namespace

TNumberTally::TSource TNumberTally::TSource::Of(const TRecordData& record)
{
    TSource source;
    source.rows = record.SLData;
    source.iMobCol = record.iMobCol;
    source.bStrictNumbers = record.bStrictNumbers;
    source.results = record.objdata.get();
    source.removed = record.objFilter ? record.objFilter->Count() : 0;
    const TRowFindings* findings = record.rowFindings.get();
    // Findings are trusted only when their matches cover every row left plus every removed row.
    // For example, 1000 rows left and 3 removed need 1003 matches. When a filter ran, they must
    // also have recorded their removals.
    if (findings && (!record.objFilter || findings->removedKnown) &&
        findings->matches.size() == size_t(record.RowsLeft()) + findings->removed.size())
        source.findings = findings;
    // Removed rows still listed are counted once, as removed; the findings then always hold.
    source.listedRemoved = qint64(record.SLData.size() - record.RowsLeft());
    return source;
}

TNumberTally TNumberTally::Of(const TRecordData& record, const TSegmentTable* segments)
{
    return Of(TSource::Of(record), segments);
}

TNumberTally TNumberTally::Of(const TSource& source, const TSegmentTable* segments)
{
    TNumberTally tally;
    // Every removed repeat was a row as read.
    tally.iRemoved = source.removed;
    // For example, 1001 rows listed, none of them removed-but-listed, and 5 removed give 1001 - 0
    // - 1 header = 1000, plus 5 = 1005 rows read. qMax keeps an empty list at 0 rather than -1.
    tally.iRows = qMax<qint64>(source.rows.size() - source.listedRemoved - 1, 0) + tally.iRemoved;
    tally.CountRows(source, segments);
    return tally;
}

void TNumberTally::CountRows(const TSource& source, const TSegmentTable* segments)
{
    const int column = source.iMobCol - 1;
    // iMobCol is one-based, and 0 means no number column was found; such a record keeps its row
    // totals but counts no numbers.
    if (column < 0)
        return;
    if (source.findings) {
        CountFindings(*source.findings);
        return;
    }
    const TNumberResults results(source.results, segments);
    TGetData made;
    TCountsByPlace provinces, carriers;
    using TNumberCell = TNumberResults::TNumberCell;
    // Rows are read from 1, past the header. Prefetch and Locate run ahead of the callback so that
    // the loads overlap. `made` is reused for every row, so each result is counted before the next
    // row is read.
    NumberCells::ForEachProbed(
        source.rows, 1, column, source.bStrictNumbers,
        [&results](const TNumberCell& cell) { results.Prefetch(cell); },
        [&results](const TNumberCell& cell) { return results.Locate(cell); },
        [&](qsizetype, const TNumberCell& cell, const TNumberResults::TLocated& located) {
            ++iNumbers;
            iNormalised += cell.normalised ? 1 : 0;
            const TGetData* data = TNumberResults::Result(located, cell, made);
            if (!data) {
                ++iUnresolved;
                return;
            }
            ++iResolved;
            provinces.Add(data->pro);
            carriers.Add(data->YYS);
        });
    provinces.FileInto(Provinces);
    carriers.FileInto(Carriers);
}

// The rows the filter kept, as the lookup saw them.
void TNumberTally::CountFindings(const TRowFindings& findings)
{
    TCountsByPlace provinces, carriers;
    auto removed = findings.removed.cbegin();
    // Index 0 is the header. `removed` is walked in step with the index, which needs its positions
    // in ascending order; a match at a removed position is skipped.
    for (size_t index = 1; index < findings.matches.size(); ++index) {
        if (removed != findings.removed.cend() && size_t(*removed) == index) {
            ++removed;
            continue;
        }
        const TRowMatch& match = findings.matches[index];
        if (!match.hasNumber)
            continue;
        ++iNumbers;
        iNormalised += match.normalised ? 1 : 0;
        if (!match.info) {
            ++iUnresolved;
            continue;
        }
        ++iResolved;
        provinces.Add(match.info->proi);
        // `match.carrier` is a position in the findings' own list of carrier names.
        carriers.Add(findings.carriers[match.carrier]);
    }
    provinces.FileInto(Provinces);
    carriers.FileInto(Carriers);
}

void TNumberTally::Add(const TNumberTally& other)
{
    iRows += other.iRows;
    iNumbers += other.iNumbers;
    iNormalised += other.iNormalised;
    iResolved += other.iResolved;
    iUnresolved += other.iUnresolved;
    iRemoved += other.iRemoved;
    for (auto it = other.Provinces.cbegin(); it != other.Provinces.cend(); ++it)
        Provinces[it.key()] += it.value();
    for (auto it = other.Carriers.cbegin(); it != other.Carriers.cend(); ++it)
        Carriers[it.key()] += it.value();
}
