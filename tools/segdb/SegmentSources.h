#pragma once

#include "TSegmentRecord.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <stdexcept>

// Segments by their seven-digit number, in order.
using TSegmentMap = std::map<int, TSegmentRecord>;

// A source file that cannot be read; the message says which and why.
class ESourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace SegmentSources {

// The whole file, gunzipped.
QByteArray ReadGzip(const QString& path);

// query-mobile-phone-area's mobilephones.data: blocks separated by a line of ten dashes: "type"
// (code,carrier), "area" (code,"province city") and "number-NNN" whose line i is "area,type" of the
// segment NNN followed by i in four digits. Lines whose codes are unknown are counted in `unreadable`.
TSegmentMap ReadMobileAreaData(const QByteArray& text, int& unreadable);

// A BSON document whose values are strings, as key/value pairs in file order.
std::vector<std::pair<QByteArray, QString>> ReadBsonStrings(const QByteArray& document);

// libphonenumber's geocoding (prefix → "省市") and carrier (prefix → carrier) documents: 7-digit
// prefixes are segments, a 6-digit prefix covers its ten segments unless one of them has its own entry;
// the carrier is the one of the longest matching carrier prefix.
TSegmentMap ReadGeoCarrier(const QByteArray& geocodes, const QByteArray& carriers);

// A user's phone.dat: "version" (4 bytes), int32 offset of the index, records "province|city|zip|code\0",
// then index entries of int32 segment, int32 record offset and int8 card type.
TSegmentFile ReadPhoneDat(const QByteArray& data);
// A user's CSV: number,province,city,card (UTF-8, optional header line, fields may be double-quoted).
TSegmentFile ReadCsv(const QByteArray& data);
// phone.dat when the bytes look like one, else CSV.
bool LooksLikePhoneDat(const QByteArray& data);
// A zero byte in bytes that are not UTF-8 text: a file of some binary layout, not CSV.
bool LooksBinary(const QByteArray& data);

} // namespace SegmentSources
