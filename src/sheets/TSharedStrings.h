#pragma once

// The shared string table of an .xlsx workbook, held as one text pool with offsets so that a big
// table costs no allocation per string. Rich text runs are joined; phonetic hints are left out.

#include "sheets/TXlsxPackage.h"

#include <QString>
#include <QStringView>

#include <vector>

class TSharedStrings {
public:
    // The memory the table may take, texts and offsets; a table with more is refused in words.
    static constexpr qint64 kMaxBytes = qint64(192) << 20;

    bool Load(const TXlsxPackage& package, const QString& part, QString& error);
    qsizetype Count() const { return qsizetype(starts_.size()); }
    // Empty for an index outside the table.
    QStringView At(qsizetype index) const
    {
        if (index < 0 || index >= Count())
            return {};
        const quint32 begin = starts_[size_t(index)];
        const quint32 end =
            size_t(index) + 1 < starts_.size() ? starts_[size_t(index) + 1] : quint32(pool_.size());
        return QStringView(pool_).mid(begin, end - begin);
    }
    void Add(QStringView text); // used while loading

private:
    QString pool_;
    std::vector<quint32> starts_;
};
