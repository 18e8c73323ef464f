/*
 * Loads the shared string table by streaming the part through a character check and then an XML
 * scanner, one piece at a time in that order. The scanner joins the text of every <t> inside an
 * <si> but outside any <rPh>. At each </si> it records where the entry starts and appends the
 * entry's text to the one pool. Two limits stop the parse with a message: the memory that offsets
 * and texts take together, and the length of a single entry.
 */
#include "sheets/TSharedStrings.h"

#include "base/TXmlScanner.h"
#include "sheets/TXmlCharCheck.h"
#include "sheets/XlsxText.h"

#include <QCoreApplication>

namespace {

constexpr qsizetype kMaxCellText = 32767;

class TSharedStringsScanner : public TXmlScanner {
public:
    TSharedStringsScanner(QString& pool, std::vector<quint32>& starts) : pool_(pool), starts_(starts) {}

protected:
    void OnStart(const char* name, const char**) override
    {
        const char* local = LocalName(name);
        if (std::strcmp(local, "si") == 0) {
            text_.clear();
            // Counts are used instead of flags, so an end tag undoes only its own start, and text_
            // starts over with every entry.
            ++depthSi_;
        } else if (std::strcmp(local, "rPh") == 0) {
            ++depthPhonetic_;
        } else if (std::strcmp(local, "t") == 0 && depthSi_ > 0 && depthPhonetic_ == 0) {
            WantText(true);
        }
    }
    void OnEnd(const char* name) override
    {
        const char* local = LocalName(name);
        if (std::strcmp(local, "t") == 0) {
            WantText(false);
        } else if (std::strcmp(local, "rPh") == 0) {
            --depthPhonetic_;
        } else if (std::strcmp(local, "si") == 0) {
            --depthSi_;
            // Each entry costs its offset and its text, however short the markup that made it.
            if (4 * qint64(starts_.size()) + 2 * qint64(pool_.size()) > TSharedStrings::kMaxBytes) {
                // The check runs before this entry goes in. For example, 1,000,000 entries of 90
                // characters each cost 4,000,000 + 180,000,000 bytes, which is under the
                // 201,326,592 of kMaxBytes.
                Stop(QCoreApplication::translate("TSharedStrings",
                                                 "its %1 shared texts take more than the %2 MB this program "
                                                 "can hold")
                         .arg(starts_.size())
                         .arg(TSharedStrings::kMaxBytes >> 20));
                return;
            }
            starts_.push_back(quint32(pool_.size()));
            XlsxText::AppendCellText(pool_, text_.constData(), size_t(text_.size()));
            // The length is measured in UTF-16 units of the text just appended, after its offset
            // is already in starts_.
            if (pool_.size() - qsizetype(starts_.back()) > kMaxCellText)
                Stop(QCoreApplication::translate(
                         "TSharedStrings", "shared text %1 is longer than the %2 characters a cell can hold")
                         .arg(starts_.size() - 1)
                         .arg(kMaxCellText));
        }
    }
    void OnText(const char* data, int size) override
    {
        // Three bytes of UTF-8 at most per character: anything longer is refused above anyway.
        if (text_.size() <= 3 * kMaxCellText)
            text_.append(data, size);
        else
            Stop(QCoreApplication::translate(
                     "TSharedStrings", "shared text %1 is longer than the %2 characters a cell can hold")
                     .arg(starts_.size())
                     .arg(kMaxCellText));
    }

private:
    QString& pool_;
    std::vector<quint32>& starts_;
    QByteArray text_;
    int depthSi_ = 0;
    int depthPhonetic_ = 0;
};

} // namespace

bool TSharedStrings::Load(const TXlsxPackage& package, const QString& part, QString& error)
{
    pool_.clear();
    starts_.clear();
    // When no part is named, or the package lacks it, the table is empty and the load succeeds.
    if (part.isEmpty() || !package.Has(part))
        return true;
    const qint64 size = package.SizeOf(part);
    // This reserves half the part's size in characters, capped at 1 << 26 (67,108,864); a size of
    // 10,000,000 reserves 5,000,000.
    if (size > 0)
        pool_.reserve(qsizetype(std::min<qint64>(size / 2, 1 << 26)));
    TSharedStringsScanner scanner(pool_, starts_);
    TXmlCharCheck characters;
    QString streamError;
    bool parsed = true;
    const bool read = package.Stream(
        part,
        [&](const char* data, size_t n) {
            // The character check runs first, and && skips the scanner once the check fails;
            // returning false ends the stream.
            parsed = characters.Feed(data, n) && scanner.Feed(data, n, false);
            return parsed;
        },
        streamError);
    if (read && parsed)
        parsed = characters.Finish() && scanner.Feed("", 0, true);
    if (!read || !parsed) {
        // The stream's error comes first, then the character check's, then the scanner's.
        error = !read                               ? streamError
                : !characters.ErrorText().isEmpty() ? characters.ErrorText()
                                                    : scanner.ErrorText();
        return false;
    }
    // Growing left room to spare; the table is only read from here on.
    pool_.squeeze();
    starts_.shrink_to_fit();
    return true;
}

void TSharedStrings::Add(QStringView text)
{
    // The offset goes in before the text, so the entry starts where the pool ended; no limit is
    // checked here.
    starts_.push_back(quint32(pool_.size()));
    pool_.append(text);
}
