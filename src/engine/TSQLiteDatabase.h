#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;
class TSQLiteTable;

// One connection to an SQLite file encrypted by SQLCipher. Statement text is handed over as UTF-8.
// Failures raise ESQLiteException. The connection may be used from a thread other than the one that
// opened it, by one thread at a time.
class TSQLiteDatabase {
public:
    // Opens FileName (the engine creates the file when it is missing and its folder exists). When pwd is
    // greater than 0 the first pwd bytes of the store key are applied, never more than the key holds.
    TSQLiteDatabase(const QString& FileName, int pwd);
    ~TSQLiteDatabase();
    TSQLiteDatabase(const TSQLiteDatabase&) = delete;
    TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

    // Runs one statement that returns no rows. Each "?" of SQL takes the value of Params in turn, bound
    // and never spliced into the text: a QString as text (NUL and quotes kept), an integer, a double,
    // or null.
    void ExecSQL(const QString& SQL, const QVariantList& Params = {});
    // Runs a query and reads its whole result into memory, positioned on the first row; Params as above.
    std::unique_ptr<TSQLiteTable> GetTable(const QString& SQL, const QVariantList& Params = {});

    // The file as opened and the key bytes applied to it (empty for a plain file).
    const QString& FileName() const { return fileName_; }
    const QByteArray& AppliedKey() const { return key_; }

    // The store key: the built-in setting StoreKey as UTF-8 bytes.
    static QByteArray StoreKey();
    // The description of an engine result code, e.g. 1 → "SQL error or missing database".
    static QString ErrorDescription(int code);

private:
    friend class TSQLiteTable;
    struct StatementDeleter {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

    // A prepared statement, finalized when it goes out of scope. Raises the prepare errors.
    Statement Prepare(const QByteArray& sql);
    // Binds Params to the statement's parameters in order. Raises when they do not fit.
    void Bind(sqlite3_stmt* statement, const QVariantList& Params, const QByteArray& sql);
    // Raises ESQLiteException: the base text, followed by the connection's error when it holds one.
    [[noreturn]] void RaiseError(const QString& base, const QByteArray& sql) const;

    sqlite3* db_ = nullptr;
    QString fileName_;
    QByteArray key_;
};
