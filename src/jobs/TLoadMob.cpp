#include "jobs/TLoadMob.h"

#include "engine/ESQLiteException.h"
#include "engine/TDataManager.h"
#include "engine/TSegmentCache.h"
#include "engine/TTextBlocks.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include <string_view>
#include <unordered_map>

namespace {

// Province, city and card names repeat across hundreds of thousands of rows: each distinct text is
// kept once and rows refer to it by number. Rows come ordered by segment, so a column mostly repeats
// the name of the row before.
class TNameNumbers {
public:
    quint32 Of(QByteArrayView utf8)
    {
        const std::string_view key(utf8.data(), size_t(utf8.size()));
        if (last_ && last_->first == key)
            return last_->second;
        auto found = numbers_.find(key);
        if (found == numbers_.end()) {
            found = numbers_.emplace(std::string(key), quint32(numbers_.size())).first;
            AppendNumber(names_, quint32(key.size()));
            names_.append(utf8.data(), utf8.size());
        }
        last_ = &*found;
        return found->second;
    }
    quint32 Count() const { return quint32(numbers_.size()); }
    const QByteArray& Names() const { return names_; }

    static void AppendNumber(QByteArray& out, quint32 value)
    {
        out.append(reinterpret_cast<const char*>(&value), 4);
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, quint32, Hash, std::equal_to<>> numbers_;
    const std::pair<const std::string, quint32>* last_ = nullptr;
    QByteArray names_; // each name's size, then its bytes, in the order of their numbers
};

// The rows of tbl_mob in the flat form that the derived copy keeps and the table is built from: the
// number of names, the names (size, bytes), the number of rows, then per row the numbers of its
// province, city and card names and its segment (size, bytes). Rows whose cells cannot be read are
// left out.
QByteArray FlatRows(TSQLiteTable& rows)
{
    const int province = rows.FieldIndex(u"province");
    const int city = rows.FieldIndex(u"city");
    const int number = rows.FieldIndex(u"number");
    const int card = rows.FieldIndex(u"card");
    TNameNumbers names;
    QByteArray flat;
    quint32 count = 0;
    for (; !rows.Eof(); rows.Next()) {
        try {
            const quint32 numbers[3] = {names.Of(rows.FieldAsUtf8(province)),
                                        names.Of(rows.FieldAsUtf8(city)), names.Of(rows.FieldAsUtf8(card))};
            const QByteArrayView segment = rows.FieldAsUtf8(number);
            flat.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
            TNameNumbers::AppendNumber(flat, quint32(segment.size()));
            flat.append(segment.data(), segment.size());
            ++count;
        } catch (const ESQLiteException&) {
        }
    }
    QByteArray head;
    TNameNumbers::AppendNumber(head, names.Count());
    head.append(names.Names());
    TNameNumbers::AppendNumber(head, count);
    return head + flat;
}

// Reads the flat form, each read checked against its end.
class TFlatReader {
public:
    explicit TFlatReader(const QByteArray& flat) : at_(flat.constData()), end_(at_ + flat.size()) {}
    bool Number(quint32& value)
    {
        if (end_ - at_ < 4)
            return false;
        std::memcpy(&value, at_, 4);
        at_ += 4;
        return true;
    }
    bool Text(QByteArrayView& text)
    {
        quint32 size = 0;
        if (!Number(size) || quint64(end_ - at_) < size)
            return false;
        text = QByteArrayView(at_, qsizetype(size));
        at_ += size;
        return true;
    }

private:
    const char* at_;
    const char* end_;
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

} // namespace

TLoadMob::TLoadMob(TDataManager* objdata) : objarea_(std::make_unique<TSegmentTable>(0)), objdata_(objdata) {}

TLoadMob::~TLoadMob() = default;

void TLoadMob::Execute()
{
    // The derived copy of the rows serves when it was made from the store as it is; else the store is
    // read and the copy made again.
    const TSegmentCache copy(objdata_->FileName(), objdata_->AppliedKey());
    QByteArray flat;
    if (!copy.Read(flat)) {
        const QByteArray storeState = copy.StoreState();
        if (!ReadStore(objdata_, flat, error_) || flat.isEmpty())
            return;
        copy.Write(flat, storeState);
    }
    AddRows(flat);
}

bool TLoadMob::ReadStore(TDataManager* objdata, QByteArray& flat, QString& error)
{
    flat.clear();
    try {
        objdata->ReSet();
        objdata->SqlCmd = QStringLiteral("select province,city,number,card from tbl_mob");
        const std::unique_ptr<TSQLiteTable> rows = objdata->GetTable();
        if (rows && rows->Count() > 0)
            flat = FlatRows(*rows);
        return true;
    } catch (const ESQLiteException& failure) {
        error = TDataManager::StoreFailure(failure, objdata->FileName());
        return false;
    }
}

bool TLoadMob::WriteCopy(TDataManager* objdata, QString& error)
{
    const TSegmentCache copy(objdata->FileName(), objdata->AppliedKey());
    const QByteArray storeState = copy.StoreState();
    QByteArray flat;
    if (!ReadStore(objdata, flat, error))
        return false;
    if (flat.isEmpty() || copy.Write(flat, storeState))
        return true;
    error = QStringLiteral("cannot write %1").arg(copy.Path());
    return false;
}

void TLoadMob::AddRows(const QByteArray& flat)
{
    TFlatReader reader(flat);
    quint32 nameCount = 0, rowCount = 0;
    if (!reader.Number(nameCount))
        return;
    std::vector<QString> names;
    for (quint32 i = 0; i < nameCount; ++i) {
        QByteArrayView name;
        if (!reader.Text(name))
            return;
        names.push_back(QString::fromUtf8(name));
    }
    if (!reader.Number(rowCount) || rowCount > quint32(flat.size() / 16))
        return;
    // A row costs three shared names, one text in a block and an entry that is filed with all the others
    // at the end.
    // The records sit in one block and their segments' texts in text blocks, both handed to the table:
    // hundreds of thousands of separate allocations would cost the worker more than the reading.
    TSegmentRecords block{std::make_unique<TTextBlocks>(), std::make_unique<TAreaInfo[]>(rowCount)};
    objarea_->Reserve(objarea_->Count() + qsizetype(rowCount));
    for (quint32 row = 0; row < rowCount; ++row) {
        if ((row & 0xFFF) == 0 && Stopping())
            break;
        quint32 province = 0, city = 0, card = 0;
        QByteArrayView segment;
        if (!reader.Number(province) || !reader.Number(city) || !reader.Number(card) ||
            !reader.Text(segment) || province >= nameCount || city >= nameCount || card >= nameCount)
            break;
        TAreaInfo& area = block.records[row];
        area.proi = names[province];
        area.city = names[city];
        area.card = names[card];
        area.zone = SegmentText(segment, *block.texts);
        // The key views the record's text rather than holding it: the text blocks then go with the
        // records, before the table does.
        objarea_->AddUnindexed(QString::fromRawData(area.zone.constData(), area.zone.size()), &area);
    }
    objarea_->IndexPending();
    objarea_->KeepRecords(std::move(block));
}
