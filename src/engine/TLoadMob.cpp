#include "engine/TLoadMob.h"

#include "engine/ESQLiteException.h"
#include "engine/TDataManager.h"
#include "engine/TTextBlocks.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <string_view>
#include <unordered_map>

namespace {

// Province, city and card names repeat across hundreds of thousands of rows: each distinct text is
// decoded once and its QString shared by every record that carries it (read-only from then on). Rows
// come ordered by segment, so a column mostly repeats the name of the row before.
class TNamePool {
public:
    QString Get(QByteArrayView utf8)
    {
        const std::string_view key(utf8.data(), size_t(utf8.size()));
        if (last_ && last_->first == key)
            return last_->second;
        auto found = names_.find(key);
        if (found == names_.end())
            found = names_.emplace(std::string(key), QString::fromUtf8(utf8)).first;
        last_ = &*found;
        return found->second;
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> names_;
    const std::pair<const std::string, QString>* last_ = nullptr;
};

// A segment's text made in the load's text blocks: no allocation of its own per row.
QString SegmentText(QByteArrayView utf8, TTextBlocks& texts)
{
    char16_t wide[16];
    if (utf8.size() > qsizetype(std::size(wide)) ||
        std::any_of(utf8.begin(), utf8.end(), [](char c) { return uchar(c) >= 0x80; })) {
        const QString decoded = QString::fromUtf8(utf8);
        return texts.Make({decoded});
    }
    for (qsizetype i = 0; i < utf8.size(); ++i)
        wide[i] = char16_t(uchar(utf8[i]));
    return texts.Make({QStringView(wide, utf8.size())});
}

// The records of a load sit in one block per load and their segments' texts in the load's text blocks,
// kept here for the table they were added to until FreeRecords: hundreds of thousands of separate
// allocations would cost the worker more than the reading.
struct TRecordBlock {
    std::unique_ptr<TTextBlocks> texts;  // declared first: goes after the records that share its texts
    std::unique_ptr<TAreaInfo[]> records;
};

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
        sError = error.Message;
        return;
    }
    if (!rows)
        return;

    // The columns are found once; a row then costs three shared names, one text in a block and an
    // entry that is filed with all the others at the end.
    int province = 0, city = 0, number = 0, card = 0;
    try {
        province = rows->FieldIndex(u"province");
        city = rows->FieldIndex(u"city");
        number = rows->FieldIndex(u"number");
        card = rows->FieldIndex(u"card");
    } catch (const ESQLiteException&) {
        return;  // no rows, or rows that cannot be read: the table stays empty, as for a row that fails
    }
    TNamePool names;
    TRecordBlock block{std::make_unique<TTextBlocks>(), std::make_unique<TAreaInfo[]>(size_t(rows->Count()))};
    TAreaInfo* next = block.records.get();
    _objarea->Reserve(_objarea->Count() + rows->Count());
    while (!rows->Eof()) {
        if ((rows->Row() & 0xFFF) == 0 && Stopping())
            break;
        try {
            TAreaInfo& area = *next;
            area.proi = names.Get(rows->FieldAsUtf8(province));
            area.city = names.Get(rows->FieldAsUtf8(city));
            area.zone = SegmentText(rows->FieldAsUtf8(number), *block.texts);
            area.card = names.Get(rows->FieldAsUtf8(card));
            // The key views the record's text rather than holding it: the text blocks then go
            // with the records, before the table does.
            _objarea->AddUnindexed(QString::fromRawData(area.zone.constData(), area.zone.size()), &area);
            ++next;
        } catch (const std::exception&) {
            // A row that cannot be read is skipped and its record used for the next row.
            *next = TAreaInfo();
        }
        rows->Next();
    }
    _objarea->IndexPending();
    QMutexLocker lock(&BlocksMutex());
    Blocks()[_objarea].push_back(std::move(block));
}
