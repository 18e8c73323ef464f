#pragma once

// Renumbers row references of one worksheet after rows were deleted: single cells ("B7", "$B$7"),
// ranges ("A2:D9"), whole rows ("3:5"), whole columns ("A:C") and space-separated lists of them.
// A reference whose rows were all deleted vanishes (empty result).

#include <QByteArray>

#include <vector>

class TSheetRefShifter {
public:
    explicit TSheetRefShifter(std::vector<int> deletedRows);

    bool Deleting() const { return !deleted_.empty(); }
    bool IsDeleted(int row) const;
    // Deleted rows before `row`.
    int DeletedBefore(int row) const;
    // New number of a kept row.
    int NewRow(int row) const { return row - DeletedBefore(row); }

    // The same answers for rows asked in ascending order, as a rewrite walks a sheet: each a step on
    // from the last instead of a search. A row below the last one asked is searched for.
    class TCursor {
    public:
        explicit TCursor(const TSheetRefShifter& shifter) : list_(shifter.deleted_) {}
        bool IsDeleted(int row)
        {
            Seek(row);
            return at_ < list_.size() && list_[at_] == row;
        }
        int NewRow(int row)
        {
            Seek(row);
            return row - int(at_);
        }

    private:
        void Seek(int row);
        const std::vector<int>& list_;
        size_t at_ = 0; // deleted rows before `last_`
        int last_ = 0;
    };

    // One reference or range; empty when it vanished; unchanged text when it cannot be parsed.
    QByteArray ShiftRange(const QByteArray& ref) const;
    // A space-separated list; empty when every range vanished.
    QByteArray ShiftList(const QByteArray& list) const;

    // Parses "$A$7" style text into column (0 when absent) and row (0 when absent).
    static bool ParseCell(const QByteArray& text, int& column, int& row, bool& absColumn, bool& absRow);
    static QByteArray CellText(int column, int row, bool absColumn, bool absRow);

private:
    std::vector<int> deleted_; // ascending, unique
};
