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

// A segment of at most eight ASCII digits (all of the real ones) is kept as its value and its number of
// digits; any other text as the number of that text in a list of its own, with the top bit set.
constexpr quint32 kOtherSegment = quint32(1) << 31;
constexpr int kDigitsShift = 27; // 10^8 < 2^27: the value stays below the number of digits
constexpr qsizetype kMaxDigits = 8;

quint32 SegmentCode(QByteArrayView utf8, TNameNumbers& others)
{
    if (utf8.size() <= kMaxDigits &&
        std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        quint32 value = 0;
        for (const char c : utf8)
            value = value * 10 + quint32(c - '0');
        return (quint32(utf8.size()) << kDigitsShift) | value;
    }
    return kOtherSegment | others.Of(utf8);
}

// The rows of tbl_mob in the flat form that the derived copy keeps and the table is built from: the
// names (their number, then each one's size and bytes), the places (their number, then each one's
// province, city and card as numbers of names), the segments that are not short digit texts (as the
// names), then the number of rows and per row its segment's code and its place's number. A province,
// city and card come in a few thousand combinations, so a row takes eight bytes. Rows whose cells
// cannot be read are left out.
QByteArray FlatRows(TSQLiteTable& rows)
{
    const int province = rows.FieldIndex(u"province");
    const int city = rows.FieldIndex(u"city");
    const int number = rows.FieldIndex(u"number");
    const int card = rows.FieldIndex(u"card");
    TNameNumbers names;
    TNameNumbers others;
    TNameNumbers places; // a place's "name" is its three numbers
    QByteArray flat;
    quint32 count = 0;
    for (; !rows.Eof(); rows.Next()) {
        try {
            const quint32 place[3] = {names.Of(rows.FieldAsUtf8(province)), names.Of(rows.FieldAsUtf8(city)),
                                      names.Of(rows.FieldAsUtf8(card))};
            const quint32 row[2] = {
                SegmentCode(rows.FieldAsUtf8(number), others),
                places.Of(QByteArrayView(reinterpret_cast<const char*>(place), sizeof place))};
            flat.append(reinterpret_cast<const char*>(row), sizeof row);
            ++count;
        } catch (const ESQLiteException&) {
        }
    }
    QByteArray head;
    TNameNumbers::AppendNumber(head, names.Count());
    head.append(names.Names());
    TNameNumbers::AppendNumber(head, places.Count());
    head.append(places.Names());
    TNameNumbers::AppendNumber(head, others.Count());
    head.append(others.Names());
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

// A segment's text made in the load's text blocks from its code: no allocation of its own per row.
// False for a code that no segment has.
bool SegmentText(quint32 code, const std::vector<QString>& others, TTextBlocks& texts, QString& text)
{
    if (code & kOtherSegment) {
        code &= ~kOtherSegment;
        if (code >= others.size())
            return false;
        text = texts.Make({others[code]});
        return true;
    }
    const qsizetype digits = qsizetype(code >> kDigitsShift);
    quint32 value = code & ((quint32(1) << kDigitsShift) - 1);
    if (digits > kMaxDigits)
        return false;
    char16_t wide[kMaxDigits];
    for (qsizetype i = digits; i-- > 0; value /= 10)
        wide[i] = char16_t(u'0' + value % 10);
    if (value != 0) // more value than digits
        return false;
    text = texts.Make({QStringView(wide, digits)});
    return true;
}

// The texts of one section of the flat form: its number of texts, then each one's size and bytes.
bool ReadTexts(TFlatReader& reader, std::vector<QString>& texts)
{
    quint32 count = 0;
    if (!reader.Number(count))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        QByteArrayView text;
        if (!reader.Text(text))
            return false;
        texts.push_back(QString::fromUtf8(text));
    }
    return true;
}

// Where a row is registered: its record's province, city and card.
struct TPlace {
    QString proi;
    QString city;
    QString card;
};

bool ReadPlaces(TFlatReader& reader, const std::vector<QString>& names, std::vector<TPlace>& places)
{
    quint32 count = 0;
    if (!reader.Number(count))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        QByteArrayView numbers;
        quint32 place[3];
        if (!reader.Text(numbers) || numbers.size() != qsizetype(sizeof place))
            return false;
        std::memcpy(place, numbers.data(), sizeof place);
        if (place[0] >= names.size() || place[1] >= names.size() || place[2] >= names.size())
            return false;
        places.push_back({names[place[0]], names[place[1]], names[place[2]]});
    }
    return true;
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
    std::vector<QString> names;
    std::vector<TPlace> places;
    std::vector<QString> others;
    quint32 rowCount = 0;
    if (!ReadTexts(reader, names) || !ReadPlaces(reader, names, places) || !ReadTexts(reader, others) ||
        !reader.Number(rowCount) || rowCount > quint32(flat.size() / 8))
        return;
    // The records sit in one block and their segments' texts in text blocks, both handed to the table:
    // hundreds of thousands of separate allocations would cost the worker more than the reading. Each
    // entry is filed with all the others at the end.
    TSegmentRecords block{std::make_unique<TTextBlocks>(), TAreaRecords(rowCount)};
    objarea_->Reserve(objarea_->Count() + qsizetype(rowCount));
    for (quint32 row = 0; row < rowCount; ++row) {
        if ((row & 0xFFF) == 0 && Stopping())
            break;
        quint32 segment = 0, place = 0;
        TAreaInfo& area = block.records[row];
        if (!reader.Number(segment) || !reader.Number(place) || place >= places.size() ||
            !SegmentText(segment, others, *block.texts, area.zone))
            break;
        area.proi = places[place].proi;
        area.city = places[place].city;
        area.card = places[place].card;
        // The key views the record's text rather than holding it: the text blocks then go with the
        // records, before the table does.
        objarea_->AddUnindexed(QString::fromRawData(area.zone.constData(), area.zone.size()), &area);
    }
    objarea_->IndexPending();
    objarea_->KeepRecords(std::move(block));
}
