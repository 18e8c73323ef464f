#include "engine/TLoadMob.h"

#include "engine/ESQLiteException.h"
#include "engine/TDataManager.h"

#include <QMutex>
#include <QMutexLocker>

#include <map>
#include <memory>
#include <string>
#include <vector>
#include <string_view>
#include <unordered_map>

namespace {

// Province, city and card names repeat across hundreds of thousands of rows: each distinct text is
// decoded once and its QString shared by every record that carries it (read-only from then on).
class TNamePool {
public:
    QString Get(QByteArrayView utf8)
    {
        const std::string_view key(utf8.data(), size_t(utf8.size()));
        const auto found = names_.find(key);
        if (found != names_.end())
            return found->second;
        QString name = QString::fromUtf8(utf8);
        names_.emplace(std::string(key), name);
        return name;
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> names_;
};

// The records of a load sit in one block per load, kept here for the table they were added to until
// FreeRecords: hundreds of thousands of separate allocations would cost the worker more than the reading.
using TRecordBlock = std::unique_ptr<TAreaInfo[]>;

QMutex& BlocksMutex()
{
    static QMutex mutex;
    return mutex;
}

std::map<const TSegmentTable*, std::vector<TRecordBlock>>& Blocks()
{
    static std::map<const TSegmentTable*, std::vector<TRecordBlock>> blocks;
    return blocks;
}

}  // namespace

TLoadMob::TLoadMob(TDataManager* objdata, TSegmentTable* objarea) : _objarea(objarea), _objdata(objdata) {}

TLoadMob::~TLoadMob() = default;

void TLoadMob::FreeRecords(TSegmentTable* table)
{
    std::vector<TRecordBlock> freed;
    QMutexLocker lock(&BlocksMutex());
    const auto found = Blocks().find(table);
    if (found == Blocks().end())
        return;
    freed = std::move(found->second);
    Blocks().erase(found);
}

void TLoadMob::Execute()
{
    std::unique_ptr<TSQLiteTable> rows;
    try {
        _objdata->ReSet();
        _objdata->SqlCmd = QStringLiteral("select province,city,number,card from tbl_mob");
        rows = _objdata->GetTable();
    } catch (const ESQLiteException& error) {
        sError = TDataManager::StoreFailure(error, TDataManager::StorePath(TDataManager::kStoreName));
        return;
    }
    if (!rows)
        return;

    TNamePool names;
    TRecordBlock block(new TAreaInfo[size_t(rows->Count())]);
    TAreaInfo* next = block.get();
    _objarea->Reserve(_objarea->Count() + rows->Count());
    while (!rows->Eof()) {
        if ((rows->Row() & 0xFFF) == 0 && Stopping())
            break;
        try {
            TAreaInfo& area = *next;
            area.proi = names.Get(rows->FieldAsUtf8(rows->FieldIndex(u"province")));
            area.city = names.Get(rows->FieldAsUtf8(rows->FieldIndex(u"city")));
            area.zone = QString::fromUtf8(rows->FieldAsUtf8(rows->FieldIndex(u"number")));
            area.card = names.Get(rows->FieldAsUtf8(rows->FieldIndex(u"card")));
            _objarea->Add(area.zone, &area);
            ++next;
        } catch (const std::exception&) {
            // A row that cannot be read is skipped and its record used for the next row.
            *next = TAreaInfo();
        }
        rows->Next();
    }
    QMutexLocker lock(&BlocksMutex());
    Blocks()[_objarea].push_back(std::move(block));
}
