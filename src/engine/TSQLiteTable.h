#pragma once

#include "engine/TPlainBuffer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <vector>

class TSQLiteDatabase;

// A query result read whole into memory. Every cell's text sits in one byte buffer, found through the
// end offsets of the cells (row by row), so a result of a million cells costs two buffers, not a million
// allocations. Const reads are safe from several threads.
class TSQLiteTable {
public:
    // Runs SQL on db with Params bound to its "?" in order, and reads every row. Raises
    // ESQLiteException on an engine error.
    TSQLiteTable(TSQLiteDatabase& db, const QByteArray& SQL, const QVariantList& Params = {});

    int Count() const { return rowCount_; }
    int ColCount() const { return int(columns_.size()); }
    // The column names, upper-cased, as recorded from the first row (none when there was no row).
    const QStringList& Columns() const { return columns_; }
    int Row() const { return row_; }
    // True when the current row is at or past the row count.
    bool Eof() const { return row_ >= rowCount_; }
    // Advances to the next row unless at the end.
    void Next();

    // The index of the column with that name, compared without case. Raises ESQLiteException when there
    // is no such column.
    int FieldIndex(QStringView FieldName) const;
    // The current row's cell I as UTF-8 bytes, valid while the table lives: empty for NULL, the decimal
    // text of an integer, the general decimal text of a double, a text's bytes as the engine returned
    // them, a blob's bytes. Raises ESQLiteException at the end of the table.
    QByteArrayView FieldAsUtf8(int I) const;
    // The same cell decoded from UTF-8.
    QString FieldAsString(int I) const { return QString::fromUtf8(FieldAsUtf8(I)); }

private:
    enum class ValueClass : unsigned char { Integer, Float, Text, Blob };

    QStringList columns_;
    std::vector<ValueClass> classes_;
    TPlainBuffer<char> data_;    // the bytes of every cell, row by row
    TPlainBuffer<quint32> ends_; // the end offset of every cell in fData
    int rowCount_ = 0;
    int row_ = 0;
};
