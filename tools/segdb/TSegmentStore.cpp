/*
 * Opens, fills and counts the segment store through TDataManager, turning its SQLite exceptions
 * into EStoreError messages that name the store's path. The constructor checks that the file opens
 * with the store key before anything else runs. Write then adds rows inside one transaction, and
 * each counting method runs one select over tbl_mob.
 */
#include "TSegmentStore.h"

#include <QFileInfo>

#include "engine/ESQLiteException.h"

namespace {
const QString kTable = QStringLiteral("tbl_mob");
}

TSegmentStore::TSegmentStore(const QString& path, bool create) : path_(path)
{
    if (!create && !QFileInfo(path).isFile())
        throw EStoreError(("no store file " + path).toStdString());
    try {
        store_ = TDataManager::OpenFile(path, TDataManager::StoreKeyLength());
        // Reading the schema tells a wrong key or a file that is not a store before anything is written.
        store_->SqlCmd = QStringLiteral("select count(*) from sqlite_master");
        store_->GetTable();
    } catch (const ESQLiteException& error) {
        throw EStoreError(TDataManager::StoreFailure(error, path).toStdString());
    }
    // Without create the store must already hold tbl_mob. With it, the table and its number index
    // are made only when missing, so an existing store reopened this way keeps its rows.
    if (!create) {
        Rows(); // raises when there is no tbl_mob
        return;
    }
    if (!store_->ExecSql(
            "create table if not exists tbl_mob (number text not null, province text, city text, "
            "card text)") ||
        !store_->ExecSql("create index if not exists tbl_mob_number on tbl_mob (number)"))
        throw EStoreError(("cannot create tbl_mob in " + path).toStdString());
}

void TSegmentStore::Write(const std::vector<TSegmentRecord>& records, bool replace)
{
    // The reason is read before the rollback statement runs, and the throw leaves Write, so no
    // later record is written.
    const auto fail = [this] {
        const QString reason = store_->LastError();
        store_->ExecSql("rollback");
        throw EStoreError(
            ("cannot write " + path_ + ": " + reason + "; the store is unchanged").toStdString());
    };
    if (!store_->ExecSql("begin"))
        fail();
    for (const TSegmentRecord& record : records) {
        store_->ReSet();
        // With replace, each record first deletes every row of its number, so a number given twice
        // ends with the later record.
        if (replace) {
            store_->SetCondition(QStringLiteral("number = ?"), {record.number});
            if (!store_->DeleteTable(kTable))
                fail();
        }
        store_->AddField("province", record.province);
        store_->AddField("city", record.city);
        store_->AddField("number", record.number);
        store_->AddField("card", record.card);
        if (!store_->InsertTable(kTable))
            fail();
    }
    if (!store_->ExecSql("commit"))
        fail();
}

qint64 TSegmentStore::CountOf(const QString& sql)
{
    store_->ReSet();
    store_->SqlCmd = sql;
    try {
        const auto rows = store_->GetTable();
        // The count comes as text in the first field of the first row.
        return rows->FieldAsString(0).toLongLong();
    } catch (const ESQLiteException& error) {
        throw EStoreError(TDataManager::StoreFailure(error, path_).toStdString());
    }
}

qint64 TSegmentStore::Rows()
{
    return CountOf(QStringLiteral("select count(*) from tbl_mob"));
}

qint64 TSegmentStore::Segments()
{
    return CountOf(QStringLiteral("select count(distinct number) from tbl_mob"));
}

std::vector<std::pair<QString, qint64>> TSegmentStore::SegmentsPerPrefix()
{
    store_->ReSet();
    // 1380013 and 1389999 both count under prefix 138, and a number held in several rows counts
    // once.
    store_->SqlCmd = QStringLiteral("select substr(number, 1, 3) as prefix, count(distinct number) as n "
                                    "from tbl_mob group by prefix order by prefix");
    std::vector<std::pair<QString, qint64>> counts;
    try {
        const auto rows = store_->GetTable();
        for (; !rows->Eof(); rows->Next())
            counts.emplace_back(rows->FieldAsString(0), rows->FieldAsString(1).toLongLong());
    } catch (const ESQLiteException& error) {
        throw EStoreError(TDataManager::StoreFailure(error, path_).toStdString());
    }
    return counts;
}

QStringList TSegmentStore::SegmentNumbers()
{
    store_->ReSet();
    store_->SqlCmd = QStringLiteral("select distinct number from tbl_mob order by number");
    QStringList numbers;
    try {
        const auto rows = store_->GetTable();
        numbers.reserve(rows->Count());
        for (; !rows->Eof(); rows->Next())
            numbers << rows->FieldAsString(0);
    } catch (const ESQLiteException& error) {
        throw EStoreError(TDataManager::StoreFailure(error, path_).toStdString());
    }
    return numbers;
}
