/*
 * Statements are built as text with "?" marks and run on the TSQLiteDatabase. Pending field values
 * are bound first, in the order they were added, and the condition's values follow them. This
 * matches where each part sits in the statement text. ExecSql and the paged GetTable catch
 * failures themselves. The plain GetTable lets them propagate.
 */
#include "engine/TDataManager.h"

#include "base/ProgramPlaces.h"
#include "base/PubUnit.h"
#include "engine/FloatText.h"
#include "engine/RowCells.h"

#include <QCoreApplication>

#include <algorithm>

#include <sqlite3.h>

TDataManager::TDataManager(const QString& DataName, int pwd)
    : TDataManager(OpenPath{}, StorePath(DataName), pwd)
{
}

// The OpenPath tag keeps this constructor apart from the public one, which takes its text as a
// store name and resolves it with StorePath.
TDataManager::TDataManager(OpenPath, const QString& FileName, int pwd)
    : sldb(std::make_unique<TSQLiteDatabase>(FileName, pwd))
{
}

std::unique_ptr<TDataManager> TDataManager::OpenFile(const QString& FileName, int pwd)
{
    // Uses new because the constructor it needs is private.
    return std::unique_ptr<TDataManager>(new TDataManager(OpenPath{}, FileName, pwd));
}

TDataManager::~TDataManager() = default;

QString TDataManager::StorePath(const QString& DataName)
{
    return ProgramPlaces::StorePath(DataName);
}

bool TDataManager::IsPlainName(const QString& name)
{
    // An empty name is refused. The loop below accepts only ASCII letters, digits and "_".
    if (name.isEmpty() || name[0].isDigit())
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    });
}

void TDataManager::ReSet()
{
    SLField.clear();
    SqlCmd.clear();
    fWhere.clear();
    whereParams_.clear();
}

void TDataManager::AddField(const QString& Field, const QString& Value)
{
    // Only the name is trimmed; the value is stored and bound exactly as given, marked as text.
    const QString name = RowCells::Trimmed(Field);
    if (!name.isEmpty())
        SLField.emplace_back(name, TDataField{0, name, Value, Value});
}

void TDataManager::AddField(const QString& Field, qint32 Value)
{
    const QString name = RowCells::Trimmed(Field);
    if (!name.isEmpty())
        SLField.emplace_back(name, TDataField{1, name, QString::number(Value), Value});
}

void TDataManager::AddField(const QString& Field, double Value)
{
    const QString name = RowCells::Trimmed(Field);
    // sValue holds the FloatToStr text, while Bound holds the double itself.
    if (!name.isEmpty())
        SLField.emplace_back(name, TDataField{1, name, FloatToStr(Value), Value});
}

std::unique_ptr<TSQLiteTable> TDataManager::GetTable()
{
    if (SqlCmd.isEmpty())
        return nullptr;
    return sldb->GetTable(SqlCmd);
}

std::unique_ptr<TSQLiteTable> TDataManager::GetTable(const QString& field, const QString& tablename,
                                                     const QString& order, const QString& seqid, bool BDesc,
                                                     qint32 iPageSize, qint32 iPageNo, qint32& SumPage)
{
    SumPage = 0;
    // A table name that is not plain returns null and leaves SumPage at 0.
    if (!IsPlainName(tablename))
        return nullptr;
    try {
        QString where;
        QVariantList params;
        // The count query and the page query share the same where text and the same parameters.
        AppendCondition(where, params);
        SqlCmd = QStringLiteral("select count(") + order + QStringLiteral(") from ") + tablename + where;
        std::unique_ptr<TSQLiteTable> counted = sldb->GetTable(SqlCmd, params);
        // When the count query returns no row, its empty result is returned rather than null.
        if (counted->Count() == 0)
            return counted;
        bool isNumber = false;
        const qint32 total = counted->FieldAsString(0).toInt(&isNumber);
        // SumPage holds the number of matching records; a count that is not a number gives 0.
        SumPage = isNumber ? total : 0;
        counted.reset();

        QString page = QStringLiteral("select ") + field + QStringLiteral(" from ") + tablename + where +
                       QStringLiteral(" order by ") + seqid;
        if (BDesc)
            page += QStringLiteral(" desc");
        // Computed in 64 bits. "limit offset,count" is SQLite's form: a page size of 50 and page 3
        // give "limit 100,50".
        const qint64 offset = qint64(iPageSize) * (qint64(iPageNo) - 1);
        SqlCmd = page + QStringLiteral(" limit ") + QString::number(offset) + QLatin1Char(',') +
                 QString::number(iPageSize);
        return sldb->GetTable(SqlCmd, params);
    } catch (...) {
        return nullptr;
    }
}

QVariantList TDataManager::FieldValues() const
{
    QVariantList values;
    for (const auto& entry : SLField)
        values.append(entry.second.Bound);
    return values;
}

void TDataManager::AppendCondition(QString& sql, QVariantList& params) const
{
    if (fWhere.isEmpty())
        return;
    sql += QStringLiteral(" where ") + fWhere;
    // The condition's values go after the values already in the list, just as its text goes at the
    // end of the statement.
    params += whereParams_;
}

bool TDataManager::NamesArePlain(const QString& table)
{
    // The table name is checked first. After that, only the first pending field whose name is not
    // plain is reported.
    QString bad = IsPlainName(table) ? QString() : table;
    for (const auto& entry : SLField) {
        if (bad.isEmpty() && !IsPlainName(entry.first))
            bad = entry.first;
    }
    if (bad.isEmpty())
        return true;
    lastError_ = QCoreApplication::translate("TDataManager", "\"%1\" is not a table or column name").arg(bad);
    return false;
}

bool TDataManager::InsertTable(const QString& table)
{
    // An empty table name fails without setting LastError.
    if (table.isEmpty() || !NamesArePlain(table))
        return false;
    QString names;
    QString marks;
    for (const auto& entry : SLField) {
        if (!names.isEmpty()) {
            names += QLatin1Char(',');
            marks += QLatin1Char(',');
        }
        names += entry.first;
        marks += QLatin1Char('?');
    }
    // For example, fields a and b give "insert into t (a,b) values (?,?)".
    return ExecSql(QStringLiteral("insert into ") + table + QStringLiteral(" (") + names +
                       QStringLiteral(") values (") + marks + QLatin1Char(')'),
                   FieldValues());
}

bool TDataManager::UpdateTable(const QString& table)
{
    if (table.isEmpty() || !NamesArePlain(table))
        return false;
    QString settings;
    for (const auto& entry : SLField) {
        if (!settings.isEmpty())
            settings += QLatin1Char(',');
        // For example, "update t set a=?,b=?" followed by " where id=?", bound as a, b, then id.
        settings += entry.first + QStringLiteral("=?");
    }
    QString sql = QStringLiteral("update ") + table + QStringLiteral(" set ") + settings;
    QVariantList params = FieldValues();
    AppendCondition(sql, params);
    return ExecSql(sql, params);
}

bool TDataManager::DeleteTable(const QString& table)
{
    if (table.isEmpty())
        return false;
    if (!IsPlainName(table)) {
        lastError_ =
            QCoreApplication::translate("TDataManager", "\"%1\" is not a table or column name").arg(table);
        return false;
    }
    // With no condition set, this deletes every row of the table.
    QString sql = QStringLiteral("delete from ") + table;
    QVariantList params;
    AppendCondition(sql, params);
    return ExecSql(sql, params);
}

bool TDataManager::ExecSql(const QString& sSql, const QVariantList& Params)
{
    SqlCmd = sSql;
    // Cleared so that a successful run does not show an earlier error.
    lastError_.clear();
    try {
        sldb->ExecSQL(sSql, Params);
        return true;
    } catch (const ESQLiteException& error) {
        // SQLite's reason is preferred; the exception's message is used only when the reason is
        // empty.
        lastError_ = error.Reason().isEmpty() ? error.Message() : error.Reason();
    } catch (...) {
        // Any other exception is reported as running out of memory.
        lastError_ = QStringLiteral("out of memory");
    }
    return false;
}

QString TDataManager::StoreFailure(const ESQLiteException& error, const QString& path)
{
    switch (error.Code()) {
    case SQLITE_NOTADB:
        return QCoreApplication::translate(
                   "TDataManager", "the segment store %1 cannot be read: it is not a segment store, it is "
                                   "damaged, or it was made with another key than the one set "
                                   "(VORKA_STORE_KEY)")
            .arg(path);
    case SQLITE_CORRUPT:
        return QCoreApplication::translate("TDataManager",
                                           "the segment store %1 is damaged; build or copy it again")
            .arg(path);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
        return QCoreApplication::translate("TDataManager", "the segment store %1 cannot be opened: %2")
            .arg(path, error.Reason());
    default:
        break;
    }
    // Checked only after the codes above: a store without the segment table fails with SQLite's
    // "no such table" reason.
    if (error.Reason().startsWith(QLatin1String("no such table")))
        return QCoreApplication::translate(
                   "TDataManager",
                   "the segment store %1 holds no segment table: it is empty or not a segment store")
            .arg(path);
    return QCoreApplication::translate("TDataManager", "the segment store %1 cannot be read: %2")
        .arg(path, error.Reason().isEmpty() ? error.Message() : error.Reason());
}

void TDataManager::SetCondition(const QString& Value, const QVariantList& Params)
{
    // A blank condition leaves both the previous condition and its parameters in place.
    const QString condition = RowCells::Trimmed(Value);
    if (condition.isEmpty())
        return;
    fWhere = condition;
    whereParams_ = Params;
}
