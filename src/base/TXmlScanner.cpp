/*
 * Scans XML that arrives as a stream of byte pieces and reports it through callbacks. Feed joins
 * any token cut off by the previous piece, then Scan walks the bytes and hands each piece of
 * markup to StartTag, EndTag, Special or Text. These call OnStart, OnEnd, OnText or OnDefault,
 * with rawBegin_ and rawSize_ set to the bytes just read. Open element names form a stack of
 * zero-terminated strings in names_, indexed by nameStarts_. Any error goes through Stop, and
 * after that Feed returns false. tolerant_ lets through mismatched end tags, a document type
 * declaration, undefined references and markup outside the root, and skips the end-of-document
 * checks.
 */
#include "base/TXmlScanner.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace {

// The longest single piece of markup (one text, tag or comment) that is held while it streams in. A
// workbook needs far less (a cell holds at most 32,767 characters); a sheet made of gigabytes of blanks
// between two rows is refused here instead of being held twice over.
constexpr size_t kMaxTokenBytes = size_t(32) << 20;

// Only the four XML blanks count; other control bytes are not blanks.
inline bool IsSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// The bytes that end a piece of a tag, one bit per kind of piece: a tag has millions of characters to
// go through in a big sheet: one look-up per character in place of a row of comparisons.
enum : uint8_t {
    kEndsName = 1,  // an element name: blank, '>', '/', '<', '='
    kEndsKey = 2,   // an attribute name: the same and a quote
    kNotPlain = 4,  // an attribute value that needs decoding: '&', '<', a tab or a line end
    kEndsEndTag = 8 // the name in an end tag: blank or '>'
};
// Built at compile time: each byte value maps to the bits of the piece kinds it ends. For example,
// '>' carries kEndsName, kEndsKey and kEndsEndTag, while '=' carries only kEndsName and kEndsKey.
// Bytes of 0x80 and above carry no bits, so UTF-8 names pass through whole.
constexpr std::array<uint8_t, 256> kTagBytes = [] {
    std::array<uint8_t, 256> table{};
    for (const char c : {' ', '\n', '\t', '\r'})
        table[uint8_t(c)] |= kEndsName | kEndsKey | kEndsEndTag;
    for (const char c : {'>', '/', '<', '='})
        table[uint8_t(c)] |= kEndsName | kEndsKey;
    table[uint8_t('>')] |= kEndsEndTag;
    table[uint8_t('"')] |= kEndsKey;
    table[uint8_t('\'')] |= kEndsKey;
    for (const char c : {'&', '<', '\t', '\n', '\r'})
        table[uint8_t(c)] |= kNotPlain;
    return table;
}();

inline bool Ends(char c, uint8_t kind)
{
    return (kTagBytes[uint8_t(c)] & kind) != 0;
}

// 1 when `literal` stands at p, 0 when something else does, -1 when the bytes up to `end` do not tell.
int Match(const char* p, const char* end, std::string_view literal)
{
    // Compares only the bytes present. Example: p at "<!-" with the end right after it and literal
    // "<!--" gives have 3 and equal bytes, so -1, and the caller waits for more input.
    const size_t have = std::min(size_t(end - p), literal.size());
    if (std::memcmp(p, literal.data(), have) != 0)
        return 0;
    return have == literal.size() ? 1 : -1;
}

// Position of `literal` at or after `from`, or nullptr.
const char* Find(const char* from, const char* end, std::string_view literal)
{
    const std::string_view rest(from, size_t(end - from));
    const size_t at = rest.find(literal);
    return at == std::string_view::npos ? nullptr : from + at;
}

bool IsXmlChar(uint32_t c)
{
    // The Char production of XML 1.0: tab, line feed, carriage return and the ranges that leave
    // out surrogates, 0xFFFE and 0xFFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void AppendUtf8(std::string& out, uint32_t c)
{
    // Encodes by range. Example: 0xE9 is below 0x800, so it gives 0xC0|(0xE9>>6) = 0xC3, then
    // 0x80|(0xE9&0x3F) = 0xA9.
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// The character that the reference between '&' and ';' stands for; false when it stands for none.
bool Reference(std::string_view name, uint32_t& c)
{
    // Only the five predefined entities and numeric references are known; any other name is
    // refused.
    if (name == "lt")
        c = '<';
    else if (name == "gt")
        c = '>';
    else if (name == "amp")
        c = '&';
    else if (name == "quot")
        c = '"';
    else if (name == "apos")
        c = '\'';
    else if (name.size() >= 2 && name[0] == '#') {
        // Only a lowercase 'x' marks hexadecimal. For example, "#X41" fails, because 'X' is then
        // read as a decimal digit and is none.
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        // At most 8 digits keep c within 32 bits: 8 hex digits reach at most 0xFFFFFFFF, and
        // 99999999 also fits.
        if (digits.empty() || digits.size() > 8)
            return false;
        c = 0;
        for (const char d : digits) {
            int v = -1;
            if (d >= '0' && d <= '9')
                v = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                v = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                v = d - 'A' + 10;
            if (v < 0)
                return false;
            c = c * (hex ? 16 : 10) + uint32_t(v);
        }
        // Rejects zero, surrogates and values past 0x10FFFF, for example "#0" or "#xD800".
        return IsXmlChar(c);
    } else {
        return false;
    }
    return true;
}

// "<?xml" followed by a blank or the end: the declaration (other targets starting with "xml" are
// reserved but harmless).
bool IsDeclaration(std::string_view pi)
{
    // pi starts with "<?", so substr(2, 3) is the target's first three letters and pi[5] is the
    // byte after them. "<?xml version" passes; "<?xml-stylesheet" does not, since '-' follows.
    return pi.size() > 5 && (pi.substr(2, 3) == "xml" || pi.substr(2, 3) == "XML") &&
           (IsSpace(pi[5]) || pi[5] == '?');
}

// version, then optionally encoding (UTF-8, the only one a package part may use here) and standalone.
bool ValidDeclaration(std::string_view pi)
{
    // Anchored at both ends, so attributes out of this order, or anything else in the declaration,
    // fail. The quote that closes each value must match the one that opens it.
    static const QRegularExpression kDeclaration(
        QStringLiteral("^<\\?xml\\s+version\\s*=\\s*([\"'])1\\.[0-9]+\\1"
                       "(\\s+encoding\\s*=\\s*([\"'])utf-?8\\3)?"
                       "(\\s+standalone\\s*=\\s*([\"'])(yes|no)\\5)?\\s*\\?>$"),
        QRegularExpression::CaseInsensitiveOption);
    // Bytes are taken as Latin-1 characters, one per byte, without decoding.
    return kDeclaration.match(QLatin1String(pi.data(), qsizetype(pi.size()))).hasMatch();
}

// A declaration that names an encoding, and not UTF-8: parts are read as UTF-8 only.
bool OtherEncoding(std::string_view pi)
{
    // Matches an encoding whose quoted value is not utf8 or utf-8 directly followed by the same
    // quote. For example, encoding="ISO-8859-1" matches and encoding='UTF-8' does not.
    static const QRegularExpression kEncoding(QStringLiteral("\\sencoding\\s*=\\s*([\"'])(?!utf-?8\\1)"),
                                              QRegularExpression::CaseInsensitiveOption);
    return kEncoding.match(QLatin1String(pi.data(), qsizetype(pi.size()))).hasMatch();
}

} // namespace

// Grows to at least double the capacity and at least 256 bytes, so appending in many small steps
// costs amortised linear copying. Only the first size_ bytes are carried over.
void TXmlScanner::TBytes::Grow(size_t more)
{
    const size_t capacity = std::max({capacity_ * 2, size_ + more, size_t(256)});
    std::unique_ptr<char[]> bytes(new char[capacity]);
    if (size_ > 0)
        std::memcpy(bytes.get(), bytes_.get(), size_);
    bytes_ = std::move(bytes);
    capacity_ = capacity;
}

bool TXmlScanner::Is(const char* name, const char* local)
{
    return std::strcmp(LocalName(name), local) == 0;
}

// attrs is the nullptr-terminated array of alternating name and value pointers that StartTag
// builds. Returns the value of the first exactly matching name, or nullptr.
const char* TXmlScanner::Attr(const char** attrs, const char* name)
{
    for (; *attrs; attrs += 2)
        if (std::strcmp(attrs[0], name) == 0)
            return attrs[1];
    return nullptr;
}

// Prepares to scan a fragment lying inside depth elements that are already open. It pushes depth
// empty names, with insideDepth_ as their floor. EndTag never matches or pops them, and Feed's end
// check counts only elements opened after them. started_ is set, so no byte order mark is looked
// for.
void TXmlScanner::StartInside(size_t depth)
{
    for (size_t i = 0; i < depth; ++i) {
        nameStarts_.push_back(uint32_t(names_.size()));
        names_.push_back('\0');
    }
    insideDepth_ = depth;
    rootSeen_ = rootSeen_ || depth > 0;
    started_ = true;
}

// Only the first reason is kept.
void TXmlScanner::Stop(const QString& reason)
{
    if (stopped_)
        return;
    stopped_ = true;
    error_ = reason;
}

// The offset counts from the start of the whole stream: consumed_ (the bytes of earlier scans)
// plus at's distance from scanBegin_. For example, consumed_ 4096 and at 10 bytes into this scan
// gives byte 4106. Callers mark `what` with QT_TRANSLATE_NOOP, and it is translated here.
void TXmlScanner::Fail(const char* what, const char* at)
{
    Stop(QCoreApplication::translate("TXmlScanner", "%1 at byte %2")
             .arg(QCoreApplication::translate("TXmlScanner", what))
             .arg(consumed_ + uint64_t(at - scanBegin_)));
}

bool TXmlScanner::Feed(const char* data, size_t size, bool last)
{
    if (stopped_)
        return false;
    // A token longer than the pieces (a long text or gap) is scanned again only once what waits has
    // doubled, so that its length costs linear time however small the pieces come. It is scanned as
    // soon as it would pass the limit, too: the limit holds for the bytes held, however they come.
    if (!pending_.empty() && !last && pending_.size() + size < std::min(pendingRescan_, kMaxTokenBytes)) {
        // Example: with 1000 bytes pending, pendingRescan_ is 2000. Pieces of 100 bytes are then
        // appended unscanned until pending_ plus the new piece would reach 2000.
        pending_.append(data, size);
        return true;
    }
    // A token cut off by the previous piece is joined with as much of this piece as it needs; once it
    // is done, the rest of the piece is scanned where it lies.
    while (!pending_.empty()) {
        const size_t old = pending_.size();
        // Takes at least as many new bytes as are already pending (or 64 KiB), so each retry at
        // least doubles what is scanned unless the piece runs out first.
        const size_t take = std::min(size, std::max<size_t>(old, 64 * 1024));
        pending_.append(data, take);
        data += take;
        size -= take;
        const char* begin = pending_.data();
        // last reaches Scan only once the piece's final byte is appended, so the end-of-document
        // checks wait until all input is there.
        const size_t used = size_t(Scan(begin, begin + pending_.size(), last && size == 0) - begin);
        consumed_ += used;
        if (stopped_)
            return false;
        // used >= old means Scan got past the cut-off token and into the bytes just appended.
        // Those unscanned bytes are given back to the piece and scanned where they lie, so
        // pending_ does not grow with the piece.
        if (used >= old) {
            const size_t unscanned = pending_.size() - used;
            data -= unscanned;
            size += unscanned;
            pending_.clear();
            break;
        }
        // Still inside the same token: drop what was scanned and join more of the piece.
        pending_.erase(0, used);
        if (size == 0)
            break;
    }
    // Scans the piece in place. Whatever Scan could not finish, an unfinished token, is copied
    // into pending_ for the next Feed.
    if (pending_.empty()) {
        const size_t used = size_t(Scan(data, data + size, last) - data);
        consumed_ += used;
        if (stopped_)
            return false;
        pending_.assign(data + used, size - used);
    }
    if (pending_.size() > kMaxTokenBytes) {
        Stop(QCoreApplication::translate("TXmlScanner",
                                         "more than %1 MB of markup without a break (one text, tag or "
                                         "comment) at byte %2")
                 .arg(kMaxTokenBytes >> 20)
                 .arg(consumed_));
        return false;
    }
    // The next rescan waits until pending_ has doubled. When nothing is pending, the shortcut
    // above is not taken anyway.
    pendingRescan_ = 2 * pending_.size();
    if (last && !stopped_ && !tolerant_) {
        scanBegin_ = nullptr;
        // Pending bytes, or elements still open above insideDepth_, mean the stream stopped in the
        // middle of the document.
        if (!pending_.empty() || nameStarts_.size() != insideDepth_)
            Stop(QCoreApplication::translate("TXmlScanner", "the document ends inside an element"));
        else if (!rootSeen_)
            Stop(QCoreApplication::translate("TXmlScanner", "the document has no element"));
    }
    return !stopped_;
}

const char* TXmlScanner::Scan(const char* begin, const char* end, bool last)
{
    scanBegin_ = begin;
    const char* p = begin;
    // The first bytes decide the encoding. A UTF-8 byte order mark is skipped. A zero in either of
    // the first two bytes, or two bytes both 0xFE or above, is refused, as a UTF-16 byte order
    // mark or UTF-16/32 text would show.
    if (!started_ && p < end) {
        // Fewer than three bytes cannot yet show whether a byte order mark is there, so they wait
        // unless the stream ends here.
        if (end - p < 3 && !last)
            return p;
        if (Match(p, end, "\xEF\xBB\xBF") == 1)
            p += 3;
        else if (end - p >= 2 &&
                 (p[0] == '\0' || p[1] == '\0' || (uint8_t(p[0]) >= 0xFE && uint8_t(p[1]) >= 0xFE))) {
            Fail(QT_TRANSLATE_NOOP("TXmlScanner", "the part is not UTF-8 text"), p);
            return p;
        }
        started_ = true;
    }
    while (p < end && !stopped_) {
        // Text runs to the next '<'. Without one, the run may go on in the next piece, so it is
        // left unscanned unless this is the last piece.
        if (*p != '<') {
            const char* lt = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
            if (!lt) {
                if (!last)
                    return p;
                lt = end;
            }
            rawBegin_ = p;
            rawSize_ = size_t(lt - p);
            Text(p, lt, false);
            p = lt;
            continue;
        }
        // A lone '<' at the end cannot be classed yet, so it is left for the next piece.
        if (end - p < 2) {
            if (last && !tolerant_)
                Fail(QT_TRANSLATE_NOOP("TXmlScanner", "the document ends inside a tag"), p);
            return p;
        }
        // Each handler returns the byte after its markup, or nullptr. nullptr means either the
        // markup is cut off (wait for more) or Fail was called; stopped_ tells the two apart.
        const char* next = p[1] == '/'                  ? EndTag(p, end)
                           : p[1] == '?' || p[1] == '!' ? Special(p, end)
                                                        : StartTag(p, end);
        if (!next) {
            if (last && !stopped_ && !tolerant_)
                Fail(QT_TRANSLATE_NOOP("TXmlScanner", "the document ends inside a tag"), p);
            return p;
        }
        p = next;
    }
    return p;
}

const char* TXmlScanner::StartTag(const char* p, const char* end)
{
    // The whole tag is read before anything is reported. A tag cut off by the piece's end returns
    // nullptr with no callback and is later scanned again, whole, from its '<'.
    const char* q = p + 1;
    const char* nameBegin = q;
    while (q < end && !Ends(*q, kEndsName))
        ++q;
    if (q == end)
        return nullptr;
    const char* nameEnd = q;
    // The name must be non-empty and end at '>', '/' or a blank. For example, "<a=" and "<<" fail
    // here.
    if (nameEnd == nameBegin || (*q != '>' && *q != '/' && !IsSpace(*q))) {
        Fail(QT_TRANSLATE_NOOP("TXmlScanner", "not well-formed (invalid token)"), q);
        return nullptr;
    }
    scratch_.clear();
    attrStarts_.clear();
    bool empty = false;
    for (;;) {
        // gap marks where the blanks began, so the check below demands at least one blank before
        // each attribute name: <a x='1'y='2'> fails at 'y'.
        const char* gap = q;
        while (q < end && IsSpace(*q))
            ++q;
        if (q == end)
            return nullptr;
        if (*q == '>') {
            ++q;
            break;
        }
        if (*q == '/') {
            if (q + 1 == end)
                return nullptr;
            if (q[1] != '>') {
                Fail(QT_TRANSLATE_NOOP("TXmlScanner", "not well-formed (invalid token)"), q);
                return nullptr;
            }
            q += 2;
            empty = true;
            break;
        }
        const char* keyBegin = q;
        while (q < end && !Ends(*q, kEndsKey))
            ++q;
        if (q == end)
            return nullptr;
        const char* keyEnd = q;
        while (q < end && IsSpace(*q))
            ++q;
        if (q == end)
            return nullptr;
        if (gap == keyBegin || keyEnd == keyBegin || *q != '=') {
            Fail(QT_TRANSLATE_NOOP("TXmlScanner", "not well-formed (invalid token)"), q);
            return nullptr;
        }
        ++q;
        while (q < end && IsSpace(*q))
            ++q;
        if (q == end)
            return nullptr;
        const char quote = *q;
        if (quote != '"' && quote != '\'') {
            Fail(QT_TRANSLATE_NOOP("TXmlScanner", "not well-formed (invalid token)"), q);
            return nullptr;
        }
        const char* valueBegin = q + 1;
        // The value runs to the next byte equal to its opening quote, so the other quote may
        // appear inside it.
        const char* valueEnd =
            static_cast<const char*>(std::memchr(valueBegin, quote, size_t(end - valueBegin)));
        if (!valueEnd)
            return nullptr;
        // scratch_ holds key\0value\0 pairs. attrStarts_ keeps offsets, not pointers, because
        // scratch_ may reallocate while it grows.
        attrStarts_.push_back(uint32_t(scratch_.size()));
        scratch_.AppendTerminated(keyBegin, size_t(keyEnd - keyBegin));
        attrStarts_.push_back(uint32_t(scratch_.size()));
        bool plain = true;
        // A value free of '&', '<', tabs and line ends is copied as it stands.
        for (const char* v = valueBegin; v < valueEnd && plain; ++v)
            plain = !Ends(*v, kNotPlain);
        if (plain) {
            scratch_.Append(valueBegin, size_t(valueEnd - valueBegin));
        } else {
            // '<' is refused in an attribute value even in tolerant mode.
            if (std::memchr(valueBegin, '<', size_t(valueEnd - valueBegin))) {
                Fail(QT_TRANSLATE_NOOP("TXmlScanner", "not well-formed (invalid token)"), valueBegin);
                return nullptr;
            }
            // Decode turns tabs and line ends into spaces. For example, "a\r\nb" becomes "a b".
            if (!Decode(valueBegin, valueEnd, true, text_))
                return nullptr;
            scratch_.Append(text_.data(), text_.size());
        }
        scratch_.push_back('\0');
        q = valueEnd + 1;
    }
    // A second top-level element is refused unless tolerant_. rootSeen_ may already be true from
    // StartInside.
    if (nameStarts_.empty() && rootSeen_ && !tolerant_) {
        Fail(QT_TRANSLATE_NOOP("TXmlScanner", "junk after document element"), p);
        return nullptr;
    }
    rootSeen_ = true;
    // The name is pushed only now, with the tag complete, so a tag that is retried never leaves a
    // half entry.
    nameStarts_.push_back(uint32_t(names_.size()));
    names_.AppendTerminated(nameBegin, size_t(nameEnd - nameBegin));
    attrs_.clear();
    // Pointers are made only after scratch_ has stopped growing, so they stay valid through
    // OnStart.
    for (const uint32_t start : attrStarts_)
        attrs_.push_back(scratch_.data() + start);
    attrs_.push_back(nullptr);
    const char* name = names_.data() + nameStarts_.back();
    rawBegin_ = p;
    rawSize_ = size_t(q - p);
    OnStart(name, attrs_.data());
    // An empty-element tag such as "<a/>" is reported as a start and then an end with zero raw
    // bytes, unless OnStart stopped the scan. The name is popped either way.
    if (empty && !stopped_) {
        rawBegin_ = q;
        rawSize_ = 0;
        OnEnd(name);
    }
    if (empty) {
        names_.resize(nameStarts_.back());
        nameStarts_.pop_back();
    }
    return q;
}

const char* TXmlScanner::EndTag(const char* p, const char* end)
{
    const char* q = p + 2;
    const char* nameBegin = q;
    // End-tag names end only at a blank or '>'. So "</a/>" reads the name "a/", which then fails
    // to match.
    while (q < end && !Ends(*q, kEndsEndTag))
        ++q;
    const char* nameEnd = q;
    while (q < end && IsSpace(*q))
        ++q;
    // q == end also covers a name cut off by the piece's end, so the tag waits for more bytes.
    if (q == end)
        return nullptr;
    if (*q != '>') {
        Fail(QT_TRANSLATE_NOOP("TXmlScanner", "not well-formed (invalid token)"), q);
        return nullptr;
    }
    ++q;
    const size_t length = size_t(nameEnd - nameBegin);
    // Matches only the innermost element opened above insideDepth_. The stored length leaves out
    // the terminating zero, hence the - 1.
    bool same = nameStarts_.size() > insideDepth_ && names_.size() - 1 - nameStarts_.back() == length;
    for (size_t i = 0; same && i < length; ++i) // short names: a loop beats a call to memcmp
        same = nameBegin[i] == names_[nameStarts_.back() + i];
    rawBegin_ = p;
    rawSize_ = size_t(q - p);
    // The name bytes lie in the input and are not zero-terminated, so endName_ holds a copy. If
    // nothing is open above insideDepth_, OnEnd is still called but nothing is popped.
    if (!same && tolerant_) {
        // The innermost open element ends, whatever name the end tag gives.
        endName_.assign(nameBegin, length);
        OnEnd(endName_.c_str());
        if (nameStarts_.size() > insideDepth_) {
            names_.resize(nameStarts_.back());
            nameStarts_.pop_back();
        }
        return q;
    }
    if (!same) {
        Fail(QT_TRANSLATE_NOOP("TXmlScanner", "mismatched tag"), p);
        return nullptr;
    }
    OnEnd(names_.data() + nameStarts_.back());
    names_.resize(nameStarts_.back());
    nameStarts_.pop_back();
    return q;
}

const char* TXmlScanner::Special(const char* p, const char* end)
{
    const char* close = nullptr;
    if (p[1] == '?') {
        // The search starts after "<?", so "<?>" does not close itself.
        if (!(close = Find(p + 2, end, "?>")))
            return nullptr;
        const std::string_view instruction(p, size_t(close + 2 - p));
        // Outside tolerant mode, a declaration is accepted only before any element and only in the
        // form ValidDeclaration allows. Accepted ones reach OnDefault unchanged.
        if (!tolerant_ && IsDeclaration(instruction) &&
            (rootSeen_ || !nameStarts_.empty() || !ValidDeclaration(instruction))) {
            Fail(OtherEncoding(instruction)
                     ? QT_TRANSLATE_NOOP("TXmlScanner", "an XML declaration of an encoding other than UTF-8")
                     : QT_TRANSLATE_NOOP("TXmlScanner", "a damaged XML declaration"),
                 p);
            return nullptr;
        }
        rawBegin_ = p;
        rawSize_ = size_t(close + 2 - p);
        OnDefault(rawBegin_, rawSize_);
        return close + 2;
    }
    // Both matches are taken first. A prefix such as "<!-" cannot yet be told apart from "<!--",
    // and it returns nullptr below to wait for more bytes.
    const int comment = Match(p, end, "<!--");
    const int cdata = Match(p, end, "<![CDATA[");
    if (comment == 1) {
        if (!(close = Find(p + 4, end, "-->")))
            return nullptr;
        rawBegin_ = p;
        rawSize_ = size_t(close + 3 - p);
        OnDefault(rawBegin_, rawSize_);
        return close + 3;
    }
    if (cdata == 1) {
        if (!(close = Find(p + 9, end, "]]>")))
            return nullptr;
        rawBegin_ = p;
        rawSize_ = size_t(close + 3 - p);
        // CDATA content reaches Text with cdata set, so no reference in it is decoded. rawBegin_
        // and rawSize_ still cover the whole section with its delimiters.
        Text(p + 9, close, true);
        return close + 3;
    }
    // Any other "<!" markup: tolerant mode skips a whole declaration. Otherwise a document type
    // declaration is refused by name, and anything else as an invalid token.
    if (comment < 0 || cdata < 0 || Match(p, end, "<!DOCTYPE") < 0)
        return nullptr;
    if (tolerant_)
        return SkipDeclaration(p, end);
    Fail(Match(p, end, "<!DOCTYPE") == 1
             ? QT_TRANSLATE_NOOP("TXmlScanner", "document type declaration not allowed")
             : QT_TRANSLATE_NOOP("TXmlScanner", "not well-formed (invalid token)"),
         p);
    return nullptr;
}

const char* TXmlScanner::SkipDeclaration(const char* p, const char* end)
{
    // A document type declaration may hold an internal subset in brackets, with quoted texts inside.
    int brackets = 0;
    char quote = 0;
    // Quoted texts are skipped whole, and the first '>' outside quotes and brackets ends the
    // declaration. Example: <!DOCTYPE a [<!ENTITY b "x>">]> ends at its final '>'.
    for (const char* q = p + 2; q < end; ++q) {
        if (quote) {
            quote = *q == quote ? 0 : quote;
        } else if (*q == '"' || *q == '\'') {
            quote = *q;
        } else if (*q == '[') {
            ++brackets;
        } else if (*q == ']') {
            // brackets never drops below zero, so a stray ']' is ignored.
            brackets -= brackets > 0;
        } else if (*q == '>' && brackets == 0) {
            rawBegin_ = p;
            rawSize_ = size_t(q + 1 - p);
            OnDefault(rawBegin_, rawSize_);
            return q + 1;
        }
    }
    // The declaration is cut off by the piece's end and waits for more bytes.
    return nullptr;
}

void TXmlScanner::Text(const char* p, const char* end, bool cdata)
{
    // Outside every element, tolerant mode passes text through raw. Otherwise only blanks may
    // stand there, and CDATA never.
    if (nameStarts_.empty() && tolerant_) {
        OnDefault(rawBegin_, rawSize_);
        return;
    }
    if (nameStarts_.empty()) {
        const char* q = p;
        while (q < end && IsSpace(*q))
            ++q;
        if (cdata || q < end) {
            Fail(rootSeen_ ? QT_TRANSLATE_NOOP("TXmlScanner", "junk after document element")
                           : QT_TRANSLATE_NOOP("TXmlScanner", "text before the document element"),
                 q);
            return;
        }
        OnDefault(rawBegin_, rawSize_);
        return;
    }
    // With wantText_ off, text goes to OnDefault as raw bytes, without decoding.
    if (!wantText_) {
        OnDefault(rawBegin_, rawSize_);
        return;
    }
    const size_t size = size_t(end - p);
    // Plain text is handed over in place. A '\r', or outside CDATA a '&', forces a copy into
    // text_.
    const bool plain = !std::memchr(p, '\r', size) && (cdata || !std::memchr(p, '&', size));
    if (plain) {
        OnText(p, int(size));
        return;
    }
    // "\r\n" becomes "\n", and a lone '\r' becomes '\n'. For example, "a\r\rb" gives "a\n\nb".
    if (cdata) {
        text_.clear();
        for (const char* q = p; q < end; ++q) {
            if (*q != '\r')
                text_.push_back(*q);
            else if (q + 1 == end || q[1] != '\n')
                text_.push_back('\n');
        }
    } else if (!Decode(p, end, false, text_)) {
        // Decode has already called Fail, so no text is reported.
        return;
    }
    OnText(text_.data(), int(text_.size()));
}

const char* TXmlScanner::TolerantReference(const char* p, const char* end, std::string& out)
{
    const char* q = p + 1;
    // The name stops at ';', or at '&', '<' or a blank, which show no reference is there. For
    // example, "AT&T rates" keeps its "&" as text.
    while (q < end && *q != ';' && *q != '&' && *q != '<' && !IsSpace(*q))
        ++q;
    if (q == end || *q != ';' || q == p + 1) {
        out.push_back('&'); // no reference: the ampersand stands for itself
        return p + 1;
    }
    uint32_t code = 0;
    const std::string_view name(p + 1, size_t(q - p - 1));
    if (Reference(name, code))
        AppendUtf8(out, code);
    else
        out.append(name);
    return q + 1;
}

bool TXmlScanner::Decode(const char* p, const char* end, bool attribute, std::string& out)
{
    out.clear();
    while (p < end) {
        const char c = *p;
        if (c == '&' && tolerant_) {
            p = TolerantReference(p, end, out);
        } else if (c == '&') {
            // The ';' must come within 12 bytes of the '&'. The longest reference accepted, "&#x"
            // with 8 digits and ';', is exactly 12 bytes.
            const char* semicolon =
                static_cast<const char*>(std::memchr(p, ';', size_t(std::min<ptrdiff_t>(end - p, 12))));
            uint32_t code = 0;
            if (!semicolon || !Reference(std::string_view(p + 1, size_t(semicolon - p - 1)), code)) {
                Fail(QT_TRANSLATE_NOOP("TXmlScanner", "undefined entity"), p);
                return false;
            }
            AppendUtf8(out, code);
            p = semicolon + 1;
        } else if (c == '\r') {
            // "\r\n" and a lone '\r' each count as one line end. In attribute values line ends and
            // tabs become a space; in text a line end becomes '\n'.
            out.push_back(attribute ? ' ' : '\n');
            p += p + 1 < end && p[1] == '\n' ? 2 : 1;
        } else {
            out.push_back(attribute && (c == '\t' || c == '\n') ? ' ' : c);
            ++p;
        }
    }
    return true;
}
