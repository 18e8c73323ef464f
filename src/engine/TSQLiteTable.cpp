/*
 * Runs a query through the database's Prepare and Bind and steps through every row at once,
 * turning each cell into bytes in one buffer and recording each cell's end offset, row by row, in
 * a second. The first row fixes the column names and the class each column is read as. Afterwards
 * the table is a cursor: Next moves row_, FieldIndex finds a column by name, and FieldAsUtf8 cuts
 * the current row's cell out of the buffer by its offsets.
 */
#include "engine/TSQLiteTable.h"

#include "engine/ESQLiteException.h"
#include "engine/FloatText.h"
#include "engine/TSQLiteDatabase.h"

#include <QCoreApplication>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

TSQLiteTable::TSQLiteTable(TSQLiteDatabase& db, const QByteArray& SQL, const QVariantList& Params)
{
    const TSQLiteDatabase::Statement prepared = db.Prepare(SQL);
    sqlite3_stmt* statement = prepared.get();
    db.Bind(statement, Params, SQL);

    for (int step = sqlite3_step(statement); step != SQLITE_DONE; step = sqlite3_step(statement)) {
        // SQLITE_BUSY raises without the connection's error details; any other result but a row
        // goes through RaiseError.
        if (step == SQLITE_BUSY)
            throw ESQLiteException(
                QCoreApplication::translate("TSQLiteTable", "Could not prepare SQL statement"));
        if (step != SQLITE_ROW)
            db.RaiseError(QCoreApplication::translate("TSQLiteTable", "Could not retrieve data"), SQL);

        const int columns = sqlite3_column_count(statement);
        // Classes are fixed once, from the declared type or the first value, and every row is read
        // by them: text "abc" in a column declared INTEGER reads as "0".
        if (rowCount_ == 0) {
            // The first row decides the names and how each column's cells are read.
            for (int i = 0; i < columns; ++i) {
                columns_.append(QString::fromUtf8(sqlite3_column_name(statement, i)).toUpper());
                const char* declared = sqlite3_column_decltype(statement, i);
                ValueClass kind = ValueClass::Text;
                // A column with no declared type, such as an expression, takes the class of its
                // first value; a NULL there makes it Text.
                if (!declared) {
                    const int type = sqlite3_column_type(statement, i);
                    kind = type == SQLITE_INTEGER ? ValueClass::Integer
                           : type == SQLITE_FLOAT ? ValueClass::Float
                           : type == SQLITE_BLOB  ? ValueClass::Blob
                                                  : ValueClass::Text;
                } else if (!std::strcmp(declared, "INTEGER") || !std::strcmp(declared, "BOOLEAN")) {
                    kind = ValueClass::Integer;
                } else if (!std::strcmp(declared, "NUMERIC") || !std::strcmp(declared, "FLOAT") ||
                           !std::strcmp(declared, "DOUBLE") || !std::strcmp(declared, "REAL")) {
                    kind = ValueClass::Float;
                } else if (!std::strcmp(declared, "BLOB")) {
                    kind = ValueClass::Blob;
                }
                classes_.push_back(kind);
            }
        }

        for (int i = 0; i < columns; ++i) {
            // A NULL appends no bytes but still records an end, so it reads as an empty cell, just
            // like an empty text.
            if (sqlite3_column_type(statement, i) != SQLITE_NULL) {
                switch (classes_[size_t(i)]) {
                case ValueClass::Integer: {
                    // 24 bytes hold any int64 in decimal, whose longest form has 20 characters
                    // with its sign.
                    char digits[24];
                    const auto end =
                        std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(statement, i)).ptr;
                    data_.Append(digits, size_t(end - digits));
                    break;
                }
                case ValueClass::Float: {
                    const QByteArray text = FloatToStr(sqlite3_column_double(statement, i)).toLatin1();
                    data_.Append(text.constData(), size_t(text.size()));
                    break;
                }
                case ValueClass::Text: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                    // The byte count is asked after the text, so it gives the length of the UTF-8
                    // form just fetched.
                    data_.Append(text, size_t(sqlite3_column_bytes(statement, i)));
                    break;
                }
                case ValueClass::Blob: {
                    const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, i));
                    data_.Append(blob, size_t(sqlite3_column_bytes(statement, i)));
                    break;
                }
                }
            }
            // The offsets are 32-bit, so the total of all bytes read must stay within quint32.
            if (data_.Size() > std::numeric_limits<quint32>::max())
                throw ESQLiteException(QCoreApplication::translate(
                    "TSQLiteTable", "Could not retrieve data: the result is too large"));
            // Offsets accumulate: cells "ab", NULL, "c" record ends 2, 2, 3.
            ends_.Append(quint32(data_.Size()));
        }
        ++rowCount_;
    }
}

namespace {

char16_t AsciiUpper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - (u'a' - u'A')) : c;
}

} // namespace

void TSQLiteTable::Next()
{
    if (!Eof())
        ++row_;
}

int TSQLiteTable::FieldIndex(QStringView FieldName) const
{
    if (columns_.isEmpty())
        throw ESQLiteException(QStringLiteral("Field ") + FieldName.toString() +
                               QStringLiteral(" Not found. Empty dataset"));
    // The recorded names are upper-cased; an ASCII name is compared in place, as the loader asks for
    // four names on every row.
    const bool ascii =
        std::all_of(FieldName.begin(), FieldName.end(), [](QChar c) { return c.unicode() < 0x80; });
    const QString upper = ascii ? QString() : FieldName.toString().toUpper();
    for (int i = 0; i < columns_.size(); ++i) {
        const QString& column = columns_[i];
        if (!ascii) {
            if (column == upper)
                return i;
            continue;
        }
        if (column.size() != FieldName.size())
            continue;
        qsizetype at = 0;
        // Each recorded upper-case character is matched against the name's character with a-z
        // raised, so "mob" finds "MOB".
        while (at < column.size() && column[at].unicode() == AsciiUpper(FieldName[at].unicode()))
            ++at;
        if (at == column.size())
            return i;
    }
    throw ESQLiteException(QStringLiteral("Field not found in dataset: ") + FieldName.toString());
}

QByteArrayView TSQLiteTable::FieldAsUtf8(int I) const
{
    if (Eof())
        throw ESQLiteException(QStringLiteral("Table is at End of File"));
    if (I < 0 || I >= ColCount())
        throw ESQLiteException(QStringLiteral("Field index out of range: ") + QString::number(I));
    // Cells are stored row by row: with 3 columns, row 2 cell 1 is cell 7, spanning ends_[6] to
    // ends_[7]; cell 0 starts at 0.
    const size_t cell = size_t(row_) * size_t(ColCount()) + size_t(I);
    const quint32 begin = cell == 0 ? 0 : ends_[cell - 1];
    return QByteArrayView(data_.Data() + begin, qsizetype(ends_[cell] - begin));
}
