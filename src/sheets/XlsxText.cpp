/*
 * Converts cell text between the UTF-8 of workbook XML and QString, and converts column letters to
 * and from 1-based numbers. Reading decodes UTF-8 by hand, so a bad byte becomes U+FFFD instead of
 * failing the cell, and it turns _xHHHH_ escapes into characters. Writing escapes markup and
 * control bytes. It uses the same escape finder as reading, so text that merely looks like an
 * escape is guarded.
 */
#include "sheets/XlsxText.h"

#include <algorithm>
#include <cstdio>

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Value of "_xHHHH_" at `p` (at least 7 bytes left), or -1.
int EscapeAt(const char* p, const char* end)
{
    // The length test comes first, so p[6] is never read past `end`; "_x41_" is too short and
    // "_xZZZZ_" fails on its first digit.
    if (end - p < 7 || p[0] != '_' || p[1] != 'x' || p[6] != '_')
        return -1;
    int value = 0;
    for (int i = 2; i < 6; ++i) {
        const int h = HexValue(p[i]);
        if (h < 0)
            return -1;
        // Four hex digits give at most 0xFFFF, so an escape never names a character beyond the
        // BMP.
        value = value * 16 + h;
    }
    return value;
}

inline void PutCellChar(QString& out, char32_t c)
{
    // A tab, CR or LF, raw or escaped, becomes one blank so that the tab-joined row keeps its cell
    // boundaries.
    if (c == '\t' || c == '\r' || c == '\n')
        out.append(QLatin1Char(' '));
    else if (c < 0x10000)
        out.append(QChar(char16_t(c)));
    else {
        // A character above the BMP takes a surrogate pair: U+1F600 gives v = 0xF600, a high unit
        // of 0xD83D and a low unit of 0xDE00.
        const char32_t v = c - 0x10000;
        out.append(QChar(char16_t(0xD800 + (v >> 10))));
        out.append(QChar(char16_t(0xDC00 + (v & 0x3FF))));
    }
}

} // namespace

namespace XlsxText {

void AppendCellText(QString& out, const char* utf8, size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    const auto* end = p + size;
    // Callers append many cells to one text: grow by doubling, or every call would copy it all again.
    const qsizetype needed = out.size() + qsizetype(size);
    if (needed > out.capacity())
        out.reserve(std::max(needed, 2 * out.capacity()));
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            if (b == '_') {
                const int escaped =
                    EscapeAt(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end));
                if (escaped >= 0) {
                    PutCellChar(out, char32_t(escaped));
                    p += 7;
                    continue;
                }
            }
            PutCellChar(out, b);
            ++p;
            continue;
        }
        // The lead byte tells how many continuation bytes follow; a lone continuation byte (0x80
        // to 0xBF) gives -1.
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
        // A sequence cut short by the end of the text also yields U+FFFD. Only the lead byte is
        // skipped, so decoding starts again at the next byte.
        if (extra < 0 || end - p <= extra) {
            out.append(QChar(0xFFFD));
            ++p;
            continue;
        }
        // The mask keeps the lead byte's payload bits: for C3 A9 (é), c starts at 0x03 and ends as
        // (0x03 << 6) | 0x29 = 0xE9.
        char32_t c = b & (0x3F >> extra);
        bool good = true;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) {
                good = false;
                break;
            }
            c = (c << 6) | (p[i] & 0x3F);
        }
        if (!good || c > 0x10FFFF) {
            out.append(QChar(0xFFFD));
            ++p;
            continue;
        }
        PutCellChar(out, c);
        p += extra + 1;
    }
}

void AppendXmlText(QByteArray& out, QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    const char* p = utf8.constData();
    const char* end = p + utf8.size();
    for (; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
        case '&':
            out.append("&amp;");
            break;
        case '<':
            out.append("&lt;");
            break;
        case '>':
            out.append("&gt;");
            break;
        case '"':
            out.append("&quot;");
            break;
        // An underscore that begins a valid escape is written as _x005F_. A reader then decodes it
        // to '_' and reads the following "xHHHH_" as plain text.
        case '_':
            if (EscapeAt(p, end) >= 0)
                out.append("_x005F_");
            else
                out.append('_');
            break;
        default:
            // Bytes of 0x80 and above are parts of UTF-8 sequences and pass through unchanged. A
            // control byte such as 0x01 is written as "_x0001_", seven characters, and the buffer
            // holds one more for the terminator.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "_x%04X_", c);
                out.append(buffer, 7);
            } else {
                out.append(char(c));
            }
        }
    }
}

int ColumnOf(const char* ref, const char** end)
{
    int column = 0;
    const char* p = ref;
    // Letters are bijective base 26: "AB12" gives 1, then 1*26+2 = 28, and `end` points at '1';
    // "XFD" gives 16384.
    for (; *p; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c < 'A' || c > 'Z')
            break;
        column = column * 26 + (c - 'A' + 1);
        // The cap stops a long run of letters from overflowing int; the result is then above
        // 16384.
        if (column > 16384 * 26)
            break;
    }
    if (end)
        *end = p;
    return column;
}

int WriteColumnName(char* out, int column)
{
    char reversed[kColumnNameMax];
    int n = 0;
    // Worked example for 28: (27)%26 = 1 gives 'B' and column becomes 1, then 'A'. The letters are
    // built last first, so they are reversed into `out`. A column of 0 or less writes nothing.
    while (column > 0 && n < kColumnNameMax) {
        const int rest = (column - 1) % 26;
        reversed[n++] = char('A' + rest);
        column = (column - 1) / 26;
    }
    for (int i = 0; i < n; ++i)
        out[i] = reversed[n - 1 - i];
    return n;
}

void AppendColumnName(QByteArray& out, int column)
{
    char name[kColumnNameMax];
    // Only the count that WriteColumnName returns is appended, so no uninitialised byte of `name`
    // is ever copied.
    out.append(name, WriteColumnName(name, column));
}

} // namespace XlsxText
