#pragma once

#include "TSegmentRecord.h"

#include "engine/TDataManager.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

// A store that cannot be opened or written; the message says why.
class EStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A segment store file keyed with the store key, written and counted through TDataManager.
class TSegmentStore {
public:
    // Opens the file. With create, a missing file or table is made; without, the file must be a store
    // that holds tbl_mob.
    TSegmentStore(const QString& path, bool create);

    // Adds the records in one transaction; with replace, rows of the same segment already in the store
    // go first, so each segment ends with the record given here. Nothing is written when any statement
    // fails.
    void Write(const std::vector<TSegmentRecord>& records, bool replace);

    qint64 Rows();
    qint64 Segments();
    // Segments per three-digit prefix, in order.
    std::vector<std::pair<QString, qint64>> SegmentsPerPrefix();
    // Every segment number once, in order.
    QStringList SegmentNumbers();

private:
    qint64 CountOf(const QString& sql);

    QString path_;
    std::unique_ptr<TDataManager> store_;
};
