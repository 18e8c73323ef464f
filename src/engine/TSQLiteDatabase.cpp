/*
 * Wraps one SQLite connection. Every statement passes through Prepare, which compiles it into a
 * Statement owner that finalizes it when it leaves scope, then Bind, which checks the value count
 * and binds each value by its type, then a step. ExecSQL expects one step to finish the statement,
 * while TSQLiteTable, a friend, uses the same Prepare, Bind and RaiseError to read every row. Each
 * engine failure ends in RaiseError, which builds the message from the connection's latest error
 * code and text.
 */
#include "engine/TSQLiteDatabase.h"

#include "base/BuiltinSettings.h"
#include "engine/ESQLiteException.h"
#include "engine/TSQLiteTable.h"

#include <QCoreApplication>
#include <sqlite3.h>

#include <algorithm>

TSQLiteDatabase::TSQLiteDatabase(const QString& FileName, int pwd) : fileName_(FileName)
{
    // sqlite3_open_v2 takes the path as UTF-8; `path` lives until the call returns.
    const QByteArray path = FileName.toUtf8();
    // A connection serves one thread at a time, so it goes without SQLite's own locking, which would
    // otherwise be taken for every cell that is read.
    const int result = sqlite3_open_v2(
        path.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // A connection whose open failed is not keyed: SQLCipher would read freed schema data.
    if (result == SQLITE_OK && pwd > 0) {
        // Only the key's own bytes are applied, whatever length the caller asks for.
        key_ = StoreKey().left(pwd);
        // The key goes on right after opening, before any statement reads the file; key_ keeps the
        // bytes so AppliedKey can report them.
        sqlite3_key(db_, key_.constData(), int(key_.size()));
    }
    // A failed open may still leave a handle that holds the reason, so the message is read before
    // the handle is closed; a null handle gives the generic text instead.
    if (result != SQLITE_OK) {
        const QString reason = db_ ? QString::fromUtf8(sqlite3_errmsg(db_))
                                   : QCoreApplication::translate("TSQLiteDatabase", "unknown error");
        sqlite3_close(db_);
        db_ = nullptr;
        throw ESQLiteException(
            QCoreApplication::translate("TSQLiteDatabase", "Failed to open database \"%1\" : %2")
                .arg(FileName, reason));
    }
}

TSQLiteDatabase::~TSQLiteDatabase()
{
    sqlite3_close(db_);
}

QByteArray TSQLiteDatabase::StoreKey()
{
    return BuiltinSettings::Value(Builtin::StoreKey).toUtf8();
}

void TSQLiteDatabase::ExecSQL(const QString& SQL, const QVariantList& Params)
{
    const QByteArray sql = SQL.toUtf8();
    // The Statement owner finalizes the statement even when Bind or the step raises. Only
    // SQLITE_DONE counts as success, so a statement that yields a row raises too.
    const Statement statement = Prepare(sql);
    Bind(statement.get(), Params, sql);
    if (sqlite3_step(statement.get()) != SQLITE_DONE)
        RaiseError(QCoreApplication::translate("TSQLiteDatabase", "Error executing SQL statement"), sql);
}

std::unique_ptr<TSQLiteTable> TSQLiteDatabase::GetTable(const QString& SQL, const QVariantList& Params)
{
    // The query runs at once, in TSQLiteTable's constructor, so its errors raise here rather than
    // on later reads.
    return std::make_unique<TSQLiteTable>(*this, SQL.toUtf8(), Params);
}

void TSQLiteDatabase::Bind(sqlite3_stmt* statement, const QVariantList& Params, const QByteArray& sql)
{
    // The count is checked before anything is bound: SQL with two "?" and one value raises with
    // SQLITE_RANGE.
    if (sqlite3_bind_parameter_count(statement) != Params.size())
        throw ESQLiteException(
            QCoreApplication::translate("TSQLiteDatabase", "The statement takes %1 values, %2 were given")
                .arg(sqlite3_bind_parameter_count(statement))
                .arg(Params.size()),
            SQLITE_RANGE, QString());
    for (int i = 0; i < Params.size(); ++i) {
        const QVariant& value = Params[i];
        int result = SQLITE_OK;
        // Int, UInt and LongLong go as 64-bit integers; any type not named here, such as a bool or
        // a qulonglong, falls to the default and is bound as its toString text.
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
            result = sqlite3_bind_int64(statement, i + 1, value.toLongLong());
            break;
        case QMetaType::Double:
            result = sqlite3_bind_double(statement, i + 1, value.toDouble());
            break;
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            result = sqlite3_bind_null(statement, i + 1);
            break;
        default: {
            // The text's own length goes with it, so a NUL inside stays part of the value.
            const QByteArray text = value.toString().toUtf8();
            // SQLITE_TRANSIENT has SQLite copy the bytes, since `text` is destroyed at the end of
            // this block.
            result = sqlite3_bind_text64(statement, i + 1, text.constData(), sqlite3_uint64(text.size()),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
        if (result != SQLITE_OK)
            RaiseError(QCoreApplication::translate("TSQLiteDatabase", "Error executing SQL"), sql);
    }
}

void TSQLiteDatabase::StatementDeleter::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

TSQLiteDatabase::Statement TSQLiteDatabase::Prepare(const QByteArray& sql)
{
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    // Only the first statement in sql is compiled; `tail` marks where it ended. On failure the
    // statement is finalized first, which does nothing when it is null, so nothing is left open
    // when RaiseError throws.
    if (sqlite3_prepare_v2(db_, sql.constData(), int(sql.size()), &statement, &tail) != SQLITE_OK) {
        sqlite3_finalize(statement);
        RaiseError(QCoreApplication::translate("TSQLiteDatabase", "Error executing SQL"), sql);
    }
    // Text that is empty or holds only comments prepares successfully with no statement, so it is
    // caught here.
    if (!statement)
        RaiseError(QCoreApplication::translate("TSQLiteDatabase", "Could not prepare SQL statement"), sql);
    return Statement(statement);
}

void TSQLiteDatabase::RaiseError(const QString& base, const QByteArray& sql) const
{
    // When the connection holds no error, as after empty SQL that prepared to no statement, only
    // the base text is raised.
    const int code = sqlite3_errcode(db_);
    if (code == SQLITE_OK)
        throw ESQLiteException(base);
    // The message becomes the base, then the code with its description, then the quoted SQL and
    // the engine's reason, each part after a carriage return: base "Error executing SQL" with code
    // 1 gives "Error executing SQL.\rError [1]: SQL error or missing database.\r" and then the
    // SQL.
    const QString reason = QString::fromUtf8(sqlite3_errmsg(db_));
    // The parts stand on lines of their own; only the words are translated.
    throw ESQLiteException(base + QStringLiteral(".\r") +
                               QCoreApplication::translate("TSQLiteDatabase", "Error [%1]: %2")
                                   .arg(QString::number(code), ErrorDescription(code)) +
                               QStringLiteral(".\r\"") + QString::fromUtf8(sql) + QStringLiteral("\": ") +
                               reason,
                           code, reason);
}

QString TSQLiteDatabase::ErrorDescription(int code)
{
    // Indexed by primary result code, so the order must match the codes 0 to 26 exactly.
    static const char* const kDescriptions[] = {
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "Successful result"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "SQL error or missing database"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "An internal logic error in SQLite"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "Access permission denied"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "Callback routine requested an abort"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "The database file is locked"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "A table in the database is locked"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "A malloc() failed"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "Attempt to write a readonly database"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "Operation terminated by sqlite3_interrupt()"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "Some kind of disk I/O error occurred"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "The database disk image is malformed"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "(Internal Only) Table or record not found"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "Insertion failed because database is full"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "Unable to open the database file"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "Database lock protocol error"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "Database is empty"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "The database schema changed"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "Too much data for one row of a table"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "Abort due to contraint violation"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "Data type mismatch"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "Library used incorrectly"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "Uses OS features not supported on host"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "Authorization denied"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "Auxiliary database format error"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "2nd parameter to sqlite3_bind out of range"),
        QT_TRANSLATE_NOOP("TSQLiteDatabase", "File opened that is not a database file"),
    };
    // Codes 0 to 26 come from the table and 100 and 101 are named; any other code, such as a
    // negative one, reads as unknown with its number.
    if (code >= 0 && code < int(std::size(kDescriptions)))
        return QCoreApplication::translate("TSQLiteDatabase", kDescriptions[code]);
    if (code == SQLITE_ROW)
        return QCoreApplication::translate("TSQLiteDatabase", "sqlite3_step() has another row ready");
    if (code == SQLITE_DONE)
        return QCoreApplication::translate("TSQLiteDatabase", "sqlite3_step() has finished executing");
    return QCoreApplication::translate("TSQLiteDatabase", "Unknown SQLite Error Code \"%1\"").arg(code);
}
