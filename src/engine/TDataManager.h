#pragma once

#include "engine/ESQLiteException.h"
#include "engine/TDataField.h"
#include "engine/TSQLiteDatabase.h"
#include "engine/TSQLiteTable.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

// The segment store: an encrypted SQLite file in the program's Data folder, with statements composed
// from pending field/value pairs and a condition. Pending fields and the condition stay in force for
// every later statement until ReSet. Every value (a pending field's, a condition's) is bound as a
// parameter, so texts from files or users never change what a statement does. One thread at a time.
class TDataManager {
public:
    // The file name of the segment store in the Data folder.
    static constexpr const char* kStoreName = "hddata.db";

    // Opens StorePath(DataName); pwd as in TSQLiteDatabase (the key length to apply).
    // Raises ESQLiteException when the file cannot be opened; its message names the full path.
    TDataManager(const QString& DataName, int pwd);
    // Opens a store file at any path (the segdb tool's choice of target).
    static std::unique_ptr<TDataManager> OpenFile(const QString& FileName, int pwd);
    virtual ~TDataManager();
    TDataManager(const TDataManager&) = delete;
    TDataManager& operator=(const TDataManager&) = delete;

    // Where the store lives: the program folder's "Data/" and the name, or a packaged install's user
    // store (ProgramPlaces::StorePath).
    static QString StorePath(const QString& DataName);
    // The number of key bytes that opens a store: the store key's own length.
    static int StoreKeyLength() { return int(TSQLiteDatabase::StoreKey().size()); }
    // Whether a name can stand in a statement as a table or column name: letters, digits and "_", not
    // starting with a digit. Values never stand in statement text; they are bound.
    static bool IsPlainName(const QString& name);

    // The store's file and the key bytes applied to it: what a derived copy of its rows is tied to.
    const QString& FileName() const { return sldb->FileName(); }
    const QByteArray& AppliedKey() const { return sldb->AppliedKey(); }

    // Clears the pending fields, the condition and SqlCmd.
    void ReSet();
    // Appends a pending field under the trimmed name; a blank name adds nothing. A text value is kept as
    // it is; numbers are written bare.
    void AddField(const QString& Field, const QString& Value);
    void AddField(const QString& Field, qint32 Value);
    void AddField(const QString& Field, double Value);

    // Runs SqlCmd as a query and returns its whole result; null when SqlCmd is empty. Engine errors
    // propagate as ESQLiteException.
    std::unique_ptr<TSQLiteTable> GetTable();
    // Paged read: SumPage receives the number of matching records (not of pages); the page of iPageSize
    // rows numbered iPageNo (from 1), sorted by seqid, is returned. Any failure gives null.
    std::unique_ptr<TSQLiteTable> GetTable(const QString& field, const QString& tablename,
                                           const QString& order, const QString& seqid, bool BDesc,
                                           qint32 iPageSize, qint32 iPageNo, qint32& SumPage);
    // Composed statements run through ExecSql with the pending values (then the condition's) bound;
    // SqlCmd shows them as "?". Failures are not raised. Each returns whether its statement ran; an
    // empty table name does nothing and gives false; a table or column name that is not a plain name
    // is refused (false, LastError says why).
    bool InsertTable(const QString& table);
    bool UpdateTable(const QString& table);
    bool DeleteTable(const QString& table);
    // Stores sSql in SqlCmd and runs it with Params bound to its "?" in order; false on any failure,
    // with SQLite's reason in LastError.
    bool ExecSql(const QString& sSql, const QVariantList& Params = {});
    QString LastError() const { return lastError_; }

    // What a failure of the segment store at `path` means to a person: a wrong key, a damaged or empty
    // file, or SQLite's own words; never the statement.
    static QString StoreFailure(const ESQLiteException& error, const QString& path);

    // The condition: the text after "where"; empty means none. A blank value leaves it unchanged; only
    // ReSet clears it. Values from outside go in Params, one for each "?" of the text.
    void SetCondition(const QString& Value, const QVariantList& Params = {});
    QString Condition() const { return fWhere; }

    QString SqlCmd; // the statement last composed or run; the plain GetTable runs it

private:
    struct OpenPath {};
    TDataManager(OpenPath, const QString& FileName, int pwd);

    // The pending values in the order added, as they are bound.
    QVariantList FieldValues() const;
    // The condition's " where …" and its values, appended to a statement and its values.
    void AppendCondition(QString& sql, QVariantList& params) const;
    // False, with the reason in LastError, when the table or a pending field has no plain name.
    bool NamesArePlain(const QString& table);

    std::unique_ptr<TSQLiteDatabase> sldb;
    std::vector<std::pair<QString, TDataField>> SLField;
    QString fWhere;
    QVariantList whereParams_;
    QString lastError_;
};
