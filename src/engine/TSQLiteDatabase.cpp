#include "engine/TSQLiteDatabase.h"

#include "base/BuiltinSettings.h"
#include "engine/ESQLiteException.h"
#include "engine/TSQLiteTable.h"

#include <sqlite3.h>

#include <algorithm>

TSQLiteDatabase::TSQLiteDatabase(const QString& FileName, int pwd)
{
    const QByteArray path = FileName.toUtf8();
    const int result = sqlite3_open(path.constData(), &fDB);
    // A connection whose open failed is not keyed: SQLCipher would read freed schema data.
    if (result == SQLITE_OK && pwd > 0) {
        // Only the key's own bytes are applied, whatever length the caller asks for.
        const QByteArray key = StoreKey();
        sqlite3_key(fDB, key.constData(), std::min(pwd, int(key.size())));
    }
    if (result != SQLITE_OK) {
        const QString reason = fDB ? QString::fromUtf8(sqlite3_errmsg(fDB)) : QStringLiteral("unknown error");
        sqlite3_close(fDB);
        fDB = nullptr;
        throw ESQLiteException(QStringLiteral("Failed to open database \"") + FileName +
                               QStringLiteral("\" : ") + reason);
    }
}

TSQLiteDatabase::~TSQLiteDatabase()
{
    sqlite3_close(fDB);
}

QByteArray TSQLiteDatabase::StoreKey()
{
    return BuiltinSettings::Value(Builtin::StoreKey).toUtf8();
}

void TSQLiteDatabase::ExecSQL(const QString& SQL)
{
    const QByteArray sql = SQL.toUtf8();
    const Statement statement = Prepare(sql);
    if (sqlite3_step(statement.get()) != SQLITE_DONE)
        RaiseError(QStringLiteral("Error executing SQL statement"), sql);
}

std::unique_ptr<TSQLiteTable> TSQLiteDatabase::GetTable(const QString& SQL)
{
    return std::make_unique<TSQLiteTable>(*this, SQL.toUtf8());
}

void TSQLiteDatabase::StatementDeleter::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

TSQLiteDatabase::Statement TSQLiteDatabase::Prepare(const QByteArray& sql)
{
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(fDB, sql.constData(), int(sql.size()), &statement, &tail) != SQLITE_OK) {
        sqlite3_finalize(statement);
        RaiseError(QStringLiteral("Error executing SQL"), sql);
    }
    if (!statement)
        RaiseError(QStringLiteral("Could not prepare SQL statement"), sql);
    return Statement(statement);
}

void TSQLiteDatabase::RaiseError(const QString& base, const QByteArray& sql) const
{
    const int code = sqlite3_errcode(fDB);
    if (code == SQLITE_OK)
        throw ESQLiteException(base);
    const QString reason = QString::fromUtf8(sqlite3_errmsg(fDB));
    throw ESQLiteException(base + QStringLiteral(".\rError [") + QString::number(code) + QStringLiteral("]: ") +
                               ErrorDescription(code) + QStringLiteral(".\r\"") + QString::fromUtf8(sql) +
                               QStringLiteral("\": ") + reason,
                           code, reason);
}

QString TSQLiteDatabase::ErrorDescription(int code)
{
    static const char* const kDescriptions[] = {
        "Successful result",
        "SQL error or missing database",
        "An internal logic error in SQLite",
        "Access permission denied",
        "Callback routine requested an abort",
        "The database file is locked",
        "A table in the database is locked",
        "A malloc() failed",
        "Attempt to write a readonly database",
        "Operation terminated by sqlite3_interrupt()",
        "Some kind of disk I/O error occurred",
        "The database disk image is malformed",
        "(Internal Only) Table or record not found",
        "Insertion failed because database is full",
        "Unable to open the database file",
        "Database lock protocol error",
        "Database is empty",
        "The database schema changed",
        "Too much data for one row of a table",
        "Abort due to contraint violation",
        "Data type mismatch",
        "Library used incorrectly",
        "Uses OS features not supported on host",
        "Authorization denied",
        "Auxiliary database format error",
        "2nd parameter to sqlite3_bind out of range",
        "File opened that is not a database file",
    };
    if (code >= 0 && code < int(std::size(kDescriptions)))
        return QString::fromLatin1(kDescriptions[code]);
    if (code == SQLITE_ROW)
        return QStringLiteral("sqlite3_step() has another row ready");
    if (code == SQLITE_DONE)
        return QStringLiteral("sqlite3_step() has finished executing");
    return QStringLiteral("Unknown SQLite Error Code \"") + QString::number(code) + QStringLiteral("\"");
}
