#include "engine/TDataManager.h"

#include "base/ProgramPlaces.h"
#include "base/PubUnit.h"
#include "engine/FloatText.h"
#include "engine/RowCells.h"

#include <QCoreApplication>

#include <sqlite3.h>

TDataManager::TDataManager(const QString& DataName, int pwd) : TDataManager(OpenPath{}, StorePath(DataName), pwd)
{
}

TDataManager::TDataManager(OpenPath, const QString& FileName, int pwd)
    : sldb(std::make_unique<TSQLiteDatabase>(FileName, pwd))
{
}

std::unique_ptr<TDataManager> TDataManager::OpenFile(const QString& FileName, int pwd)
{
    return std::unique_ptr<TDataManager>(new TDataManager(OpenPath{}, FileName, pwd));
}

TDataManager::~TDataManager() = default;

QString TDataManager::StorePath(const QString& DataName)
{
    return ProgramPlaces::StorePath(DataName);
}

QString TDataManager::QuotedStr(const QString& value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

void TDataManager::ReSet()
{
    SLField.clear();
    SqlCmd.clear();
    fWhere.clear();
}

void TDataManager::AddField(const QString& Field, const QString& Value)
{
    const QString name = RowCells::Trimmed(Field);
    if (!name.isEmpty())
        SLField.emplace_back(name, TDataField{0, name, Value});
}

void TDataManager::AddField(const QString& Field, qint32 Value)
{
    const QString name = RowCells::Trimmed(Field);
    if (!name.isEmpty())
        SLField.emplace_back(name, TDataField{1, name, QString::number(Value)});
}

void TDataManager::AddField(const QString& Field, double Value)
{
    const QString name = RowCells::Trimmed(Field);
    if (!name.isEmpty())
        SLField.emplace_back(name, TDataField{1, name, FloatToStr(Value)});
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
    try {
        const QString where = fWhere.isEmpty() ? QString() : QStringLiteral(" where ") + fWhere;
        SqlCmd = QStringLiteral("select count(") + order + QStringLiteral(") from ") + tablename + where;
        std::unique_ptr<TSQLiteTable> counted = sldb->GetTable(SqlCmd);
        if (counted->Count() == 0)
            return counted;
        bool isNumber = false;
        const qint32 total = counted->FieldAsString(0).toInt(&isNumber);
        SumPage = isNumber ? total : 0;
        counted.reset();

        QString page = QStringLiteral("select ") + field + QStringLiteral(" from ") + tablename + where +
                       QStringLiteral(" order by ") + seqid;
        if (BDesc)
            page += QStringLiteral(" desc");
        const qint64 offset = qint64(iPageSize) * (qint64(iPageNo) - 1);
        SqlCmd = page + QStringLiteral(" limit ") + QString::number(offset) + QLatin1Char(',') +
                 QString::number(iPageSize);
        return sldb->GetTable(SqlCmd);
    } catch (...) {
        return nullptr;
    }
}

QString TDataManager::ValueText(const TDataField& field) const
{
    return field.iType == 1 ? field.sValue : QuotedStr(field.sValue);
}

bool TDataManager::InsertTable(const QString& table)
{
    if (table.isEmpty())
        return false;
    QString names;
    QString values;
    for (const auto& [name, field] : SLField) {
        if (!names.isEmpty()) {
            names += QLatin1Char(',');
            values += QLatin1Char(',');
        }
        names += name;
        values += ValueText(field);
    }
    return ExecSql(QStringLiteral("insert into ") + table + QStringLiteral(" (") + names +
                   QStringLiteral(") values (") + values + QLatin1Char(')'));
}

bool TDataManager::UpdateTable(const QString& table)
{
    if (table.isEmpty())
        return false;
    QString settings;
    for (const auto& [name, field] : SLField) {
        if (!settings.isEmpty())
            settings += QLatin1Char(',');
        settings += name + QLatin1Char('=') + ValueText(field);
    }
    QString sql = QStringLiteral("update ") + table + QStringLiteral(" set ") + settings;
    if (!fWhere.isEmpty())
        sql += QStringLiteral(" where ") + fWhere;
    return ExecSql(sql);
}

bool TDataManager::DeleteTable(const QString& table)
{
    if (table.isEmpty())
        return false;
    QString sql = QStringLiteral("delete from ") + table;
    if (!fWhere.isEmpty())
        sql += QStringLiteral(" where ") + fWhere;
    return ExecSql(sql);
}

bool TDataManager::ExecSql(const QString& sSql)
{
    SqlCmd = sSql;
    LastError.clear();
    try {
        sldb->ExecSQL(sSql);
        return true;
    } catch (const ESQLiteException& error) {
        LastError = error.Reason.isEmpty() ? error.Message : error.Reason;
    } catch (...) {
        LastError = QStringLiteral("out of memory");
    }
    return false;
}

QString TDataManager::StoreFailure(const ESQLiteException& error, const QString& path)
{
    switch (error.Code) {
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
            .arg(path, error.Reason);
    default:
        break;
    }
    if (error.Reason.startsWith(QLatin1String("no such table")))
        return QCoreApplication::translate(
                   "TDataManager",
                   "the segment store %1 holds no segment table: it is empty or not a segment store")
            .arg(path);
    return QCoreApplication::translate("TDataManager", "the segment store %1 cannot be read: %2")
        .arg(path, error.Reason.isEmpty() ? error.Message : error.Reason);
}

void TDataManager::SetCondition(const QString& Value)
{
    const QString condition = RowCells::Trimmed(Value);
    if (!condition.isEmpty())
        fWhere = condition;
}
