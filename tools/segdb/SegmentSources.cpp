/*
 * Turns the segment sources into TSegmentRecord sets: a gzip-packed text of blocks, a pair of BSON
 * documents of geocodes and carriers, and a user's phone.dat or CSV file. The public-source
 * readers return a TSegmentMap keyed by segment number and throw or count on damage. The user-file
 * readers go on past a bad entry and gather it, with its reason, in badLines. Every reader passes
 * province and city through AreaNames, so all sources meet in one naming, and LooksLikePhoneDat
 * and LooksBinary pick the reader for a user's file.
 */
#include "SegmentSources.h"

#include "AreaNames.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <QtEndian>

#include <zlib.h>

namespace {

// The bytes as a key to look up, without a copy.
QByteArray Raw(QByteArrayView bytes)
{
    // The returned array shares the view's bytes, so it is only good while the text it points into
    // lives, as in the lookups of ReadMobileAreaData.
    return QByteArray::fromRawData(bytes.constData(), bytes.size());
}

QString Utf8(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes);
}

// Decodes strict UTF-8; false when the bytes are not UTF-8.
bool DecodeUtf8(QByteArrayView bytes, QString& text)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    text = decoder.decode(bytes);
    return !decoder.hasError();
}

// A character below the blank other than a tab: no name holds one, and a zero byte would cut a text short.
bool HasControl(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 && c != u'\t')
            return true;
    return false;
}

bool IsSegment(QStringView number)
{
    if (number.size() != 7 || number[0] != u'1')
        return false;
    for (QChar c : number) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

namespace SegmentSources {

QByteArray ReadGzip(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ESourceError(("cannot read " + path + ": " + file.errorString()).toStdString());
    const QByteArray packed = file.readAll();
    z_stream stream{};
    // 16 + MAX_WBITS asks zlib for a gzip header and trailer rather than a bare zlib stream.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        throw ESourceError("cannot start gzip decoding");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    QByteArray text;
    char buffer[1 << 16];
    int result = Z_OK;
    // Each pass fills the buffer at most once and appends what it produced. inflate returns Z_OK
    // while output remains and Z_STREAM_END at the end. It returns an error such as Z_BUF_ERROR
    // when the input runs out first, which the check below turns into an exception.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        text.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw ESourceError((path + " is not a complete gzip file").toStdString());
    return text;
}

TSegmentMap ReadMobileAreaData(const QByteArray& text, int& unreadable)
{
    unreadable = 0;
    TSegmentMap segments;
    QHash<QByteArray, QString> carriers;
    QHash<QByteArray, std::pair<QString, QString>> areas;
    enum class Block { None, Type, Area, Numbers } block = Block::None;
    bool atBlockStart = true;
    int base = 0;
    int index = 0;
    // Lines are looked at where they lie and looked up without copies: the package has a million of them.
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        QByteArrayView line(text.constData() + start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line == "----------") {
            atBlockStart = true;
            block = Block::None;
            continue;
        }
        // The very first line and each line after a dash line name the block; an unknown name
        // leaves the block at None, so its lines are skipped without being counted.
        if (atBlockStart) {
            atBlockStart = false;
            if (line == "type") {
                block = Block::Type;
            } else if (line == "area") {
                block = Block::Area;
            } else if (line.startsWith("number-") && line.size() == 10) {
                bool ok = false;
                base = line.sliced(7).toInt(&ok) * 10000;
                block = ok ? Block::Numbers : Block::None;
                index = 0;
                if (!ok)
                    ++unreadable;
            } else {
                ++unreadable;
            }
            continue;
        }
        const qsizetype comma = line.indexOf(',');
        switch (block) {
        case Block::None:
            break;
        case Block::Type:
            if (comma > 0)
                carriers.insert(line.first(comma).toByteArray(), Utf8(line.sliced(comma + 1)).trimmed());
            else if (!line.isEmpty())
                ++unreadable;
            break;
        case Block::Area:
            if (comma > 0) {
                const QString place = Utf8(line.sliced(comma + 1)).trimmed();
                // "广东 广州" gives province 广东 and city 广州; a one-word place is used for both, so
                // "北京" ends as 北京 / 北京.
                const QList<QStringView> words = QStringView(place).split(u' ', Qt::SkipEmptyParts);
                const QString province = words.value(0).toString();
                QString city;
                for (qsizetype i = 1; i < words.size(); ++i) {
                    if (i > 1)
                        city += u' ';
                    city += words[i];
                }
                areas.insert(line.first(comma).toByteArray(),
                             AreaNames::Normalize(province, city.isEmpty() ? province : city));
            } else if (!line.isEmpty()) {
                ++unreadable;
            }
            break;
        case Block::Numbers: {
            // The index moves on for empty lines too, since a line's position is its segment;
            // after the increment, index > 10000 marks a line past the block's ten thousand.
            const int number = base + index++;
            if (line.isEmpty())
                break; // no data for this segment
            if (comma <= 0 || index > 10000) {
                ++unreadable;
                break;
            }
            // Codes are looked up as the line is read, so only type and area lines that came
            // earlier in the text are found.
            const auto area = areas.constFind(Raw(line.first(comma)));
            const auto carrier = carriers.constFind(Raw(line.sliced(comma + 1)));
            if (area == areas.cend() || carrier == carriers.cend()) {
                ++unreadable;
                break;
            }
            segments[number] = TSegmentRecord{QString::number(number), area->first, area->second, *carrier};
            break;
        }
        }
    }
    return segments;
}

std::vector<std::pair<QByteArray, QString>> ReadBsonStrings(const QByteArray& document)
{
    const auto fail = [](const char* why) {
        throw ESourceError(std::string("damaged BSON document: ") + why);
    };
    // A BSON document starts with its int32 little-endian total size and ends with a zero byte;
    // each element is a type byte, a zero-ended key and a value.
    if (document.size() < 5)
        fail("too short");
    const qint32 size = qFromLittleEndian<qint32>(document.constData());
    if (size < 5 || size > document.size() || document[size - 1] != '\0')
        fail("wrong length");
    std::vector<std::pair<QByteArray, QString>> pairs;
    qsizetype at = 4;
    // size - 1 stops at the closing zero; a string's int32 length counts its own closing zero,
    // which the stored text leaves out.
    while (at < size - 1) {
        const char type = document[at++];
        const qsizetype keyEnd = document.indexOf('\0', at);
        if (keyEnd < 0 || keyEnd >= size)
            fail("unterminated key");
        const QByteArray key = document.mid(at, keyEnd - at);
        at = keyEnd + 1;
        if (type != 0x02)
            fail("a value is not a string");
        if (at + 4 > size)
            fail("cut off");
        const qint32 length = qFromLittleEndian<qint32>(document.constData() + at);
        at += 4;
        if (length < 1 || at + length > size || document[at + length - 1] != '\0')
            fail("wrong string length");
        pairs.emplace_back(key, Utf8(QByteArrayView(document.constData() + at, length - 1)));
        at += length;
    }
    return pairs;
}

TSegmentMap ReadGeoCarrier(const QByteArray& geocodes, const QByteArray& carriers)
{
    QHash<QString, QString> carrierOf;
    for (const auto& [prefix, carrier] : ReadBsonStrings(carriers))
        carrierOf.insert(QString::fromLatin1(prefix), carrier);
    const auto carrierFor = [&carrierOf](const QString& number) {
        // Longest prefix first, down to two digits: for 1380013 it tries 1380013, 138001, 13800
        // and on to 13, and gives an empty carrier when none matches.
        for (qsizetype length = number.size(); length >= 2; --length) {
            const auto found = carrierOf.constFind(number.left(length));
            if (found != carrierOf.cend())
                return *found;
        }
        return QString();
    };

    TSegmentMap exact;
    TSegmentMap covered;
    for (const auto& [key, place] : ReadBsonStrings(geocodes)) {
        const QString prefix = QString::fromLatin1(key);
        // Keys of six or seven digits are kept when padding them with 0 gives a segment; those
        // whose second digit is below 3 are skipped as well.
        if (prefix.size() < 6 || prefix.size() > 7 || !IsSegment(prefix.leftJustified(7, u'0')) ||
            prefix[1] < u'3')
            continue; // fixed-line area codes
        const auto [province, city] = AreaNames::SplitPlace(place);
        if (prefix.size() == 7) {
            exact[prefix.toInt()] = TSegmentRecord{prefix, province, city, carrierFor(prefix)};
            continue;
        }
        // A six-digit prefix stands for its ten segments: 138001 gives 1380010 to 1380019, each
        // with its own carrier lookup.
        for (int digit = 0; digit < 10; ++digit) {
            const QString number = prefix + QChar(u'0' + digit);
            covered[number.toInt()] = TSegmentRecord{number, province, city, carrierFor(number)};
        }
    }
    // A segment's own entry is more precise than the six-digit entry that covers it.
    for (auto& [number, record] : exact)
        covered[number] = std::move(record);
    return covered;
}

bool LooksLikePhoneDat(const QByteArray& data)
{
    if (data.size() < 8)
        return false;
    // The first four bytes must be printable ASCII and the int32 at offset 4 must point inside the
    // file. A comma in the first eight bytes marks CSV, so "1380013,广东,..." fails on the comma in
    // bytes 4 to 7.
    for (int i = 0; i < 4; ++i) {
        if (data[i] < 0x20 || data[i] > 0x7e)
            return false;
    }
    const qint32 indexStart = qFromLittleEndian<qint32>(data.constData() + 4);
    return indexStart >= 8 && indexStart <= data.size() && data.left(8).indexOf(',') < 0;
}

bool LooksBinary(const QByteArray& data)
{
    // A UTF-8 text with a stray zero byte is still a CSV text: its line is refused on its own.
    QString text;
    // Both must hold, so a UTF-8 file with a zero byte, or non-UTF-8 bytes without one, stays CSV
    // and ReadCsv refuses its lines one by one.
    return data.contains('\0') && !DecodeUtf8(data, text);
}

TSegmentFile ReadPhoneDat(const QByteArray& data)
{
    static const char* const kCards[] = {"中国移动",           "中国联通",           "中国电信",
                                         "中国电信虚拟运营商", "中国联通虚拟运营商", "中国移动虚拟运营商"};
    if (!LooksLikePhoneDat(data))
        throw ESourceError(
            "a damaged phone.dat file (or another binary file): its header does not point to an "
            "index inside the file");
    const qint32 indexStart = qFromLittleEndian<qint32>(data.constData() + 4);
    // The index is the end of the file: a file cut off inside it has lost entries past the cut.
    if (const qsizetype stray = (data.size() - indexStart) % 9)
        throw ESourceError(
            QStringLiteral("the phone.dat file is cut off: its last index entry has %1 of its 9 "
                           "bytes, and any entries after it are missing")
                .arg(stray)
                .toStdString());
    TSegmentFile file;
    const qsizetype entries = (data.size() - indexStart) / 9;
    for (qsizetype entry = 0; entry < entries; ++entry) {
        const char* at = data.constData() + indexStart + entry * 9;
        const qint32 number = qFromLittleEndian<qint32>(at);
        const qint32 offset = qFromLittleEndian<qint32>(at + 4);
        const int type = static_cast<unsigned char>(at[8]);
        const auto bad = [&](const QString& why) {
            file.badLines.push_back(
                QStringLiteral("index entry %1 (segment %2): ").arg(entry + 1).arg(number) + why);
        };
        if (!IsSegment(QString::number(number))) {
            bad("the segment is not seven digits starting with 1");
            continue;
        }
        if (type < 1 || type > 6) {
            bad(QStringLiteral("unknown card type %1").arg(type));
            continue;
        }
        if (offset < 8 || offset >= indexStart) {
            bad("the record offset lies outside the records");
            continue;
        }
        // The record runs from its offset to the next zero byte, which must lie before the index,
        // so a record never reaches into the index entries.
        const qsizetype end = data.indexOf('\0', offset);
        QString record;
        if (end < 0 || end >= indexStart ||
            !DecodeUtf8(QByteArrayView(data.constData() + offset, end - offset), record) ||
            HasControl(record)) {
            bad("the record is not a UTF-8 text ending in a zero byte");
            continue;
        }
        const QStringList fields = record.split('|');
        if (fields.size() != 4 || fields[0].trimmed().isEmpty()) {
            bad("the record is not province|city|zip|area code");
            continue;
        }
        // Only province and city are kept; the zip and area code fields count toward the four but
        // are not stored.
        const auto [province, city] = AreaNames::Normalize(fields[0], fields[1]);
        file.records.push_back(
            TSegmentRecord{QString::number(number), province, city, QString::fromUtf8(kCards[type - 1])});
    }
    return file;
}

TSegmentFile ReadCsv(const QByteArray& data)
{
    TSegmentFile file;
    QByteArray bytes = data;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QList<QByteArray> lines = bytes.split('\n');
    // first marks the first non-blank line, the only one that may be a header; a refused line also
    // uses it up.
    bool first = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        // Blank lines are skipped without a report, but i still counts them, so the numbers in
        // badLines match the file's lines.
        if (line.trimmed().isEmpty())
            continue;
        const auto bad = [&](const QString& why) {
            file.badLines.push_back(QStringLiteral("line %1: ").arg(i + 1) + why);
        };
        QString text;
        if (!DecodeUtf8(line, text)) {
            bad("not UTF-8 text");
            first = false;
            continue;
        }
        if (HasControl(text)) {
            bad("holds a zero byte or another control character");
            first = false;
            continue;
        }
        // Fields split at commas outside double quotes; "" inside quotes is one quote.
        QStringList fields(1);
        bool quoted = false;
        // Lines are split before quotes are read, so a quote never spans lines. `a,"x ""y""",z`
        // gives the fields a, x "y" and z, and a quote still open at the end makes the line bad.
        for (qsizetype at = 0; at < text.size(); ++at) {
            const QChar c = text[at];
            if (c == u'"') {
                if (quoted && at + 1 < text.size() && text[at + 1] == u'"') {
                    fields.last() += c;
                    ++at;
                } else {
                    quoted = !quoted;
                }
            } else if (c == u',' && !quoted) {
                fields.append(QString());
            } else {
                fields.last() += c;
            }
        }
        for (QString& field : fields)
            field = field.trimmed();
        // The header test comes before the other checks, so a first line whose first field is
        // number in any case is dropped and never reported.
        const bool header = first && fields[0].compare("number", Qt::CaseInsensitive) == 0;
        first = false;
        if (header)
            continue;
        if (quoted) {
            bad("a quote is not closed");
        } else if (fields.size() != 4) {
            bad(QStringLiteral("%1 fields instead of number,province,city,card").arg(fields.size()));
        } else if (!IsSegment(fields[0])) {
            bad("the number is not seven digits starting with 1");
        } else if (fields[1].isEmpty()) {
            bad("the province is empty");
        } else {
            const auto [province, city] = AreaNames::Normalize(fields[1], fields[2]);
            file.records.push_back(TSegmentRecord{fields[0], province, city, fields[3]});
        }
    }
    return file;
}

} // namespace SegmentSources
