/*
 * Reads and writes an INI-style text file, rereading the whole file on every call, so the path is
 * the only state kept between calls. ReadLines gives UTF-8 lines without a BOM or CR characters.
 * SectionBody finds the line range of the first section whose name matches without regard to case,
 * and KeyOf and ValueOf split the key=value lines inside it. Integer and bool reads parse the
 * string value as decimal, or as hex after '$' or '0x'. WriteString edits the line list and
 * replaces the file through QSaveFile, keeping comments, line order and other sections.
 */
#include "base/TIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>
#include <stdexcept>

namespace {

// "[name]" → name; an empty optional for any other line.
std::optional<QString> SectionName(const QString& line)
{
    const QString text = line.trimmed();
    if (!text.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype end = text.indexOf(QLatin1Char(']'));
    if (end < 0)
        return std::nullopt;
    // Text after ']' is ignored: "[ Main ] ; note" gives "Main".
    return text.mid(1, end - 1).trimmed();
}

// The key of a "key=value" line, trimmed; empty for comments and lines without '='.
QString KeyOf(const QString& line)
{
    const QString text = line.trimmed();
    if (text.startsWith(QLatin1Char(';')))
        return {};
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    // eq <= 0 also rejects a line that starts with '=', whose key would be empty.
    return eq <= 0 ? QString() : text.left(eq).trimmed();
}

QString ValueOf(const QString& line)
{
    // Called only on lines that KeyOf accepted, so '=' is present. One matching pair of quotes is
    // stripped: "x" in double quotes gives x, while a value opening with ' and closing with "
    // keeps both quotes.
    QString value = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return value;
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index range [first, last) of the lines that belong to the first section named `section`; first is
// -1 when there is no such section.
std::pair<qsizetype, qsizetype> SectionBody(const QStringList& lines, const QString& section)
{
    qsizetype first = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i]);
        if (!name)
            continue;
        // Inside the wanted section, the next header of any name ends it, so later sections with
        // the same name are never read.
        if (first >= 0)
            return {first, i};
        if (SameName(*name, section))
            first = i + 1;
    }
    // A match in the last section runs to the end of the file, and no match leaves first at -1.
    return {first, lines.size()};
}

} // namespace

QStringList TIniFile::ReadLines() const
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // A UTF-8 BOM decodes to U+FEFF and would otherwise stick to the first line, hiding a section
    // header there.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A trailing newline leaves one empty last element. It is dropped so that rewriting with join
    // plus '\n' does not add a line on each write.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& fallback) const
{
    const QStringList lines = ReadLines();
    const auto [first, last] = SectionBody(lines, section);
    if (first < 0)
        return fallback;
    for (qsizetype i = first; i < last; ++i) {
        if (SameName(KeyOf(lines[i]), key))
            return ValueOf(lines[i]);
    }
    return fallback;
}

std::optional<qint32> TIniFile::ParseInteger(const QString& text)
{
    const QString t = text.trimmed();
    QString digits;
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        digits = t.mid(1);
        base = 16;
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        digits = t.mid(2);
        base = 16;
    } else {
        digits = t;
    }
    if (digits.isEmpty())
        return std::nullopt;
    bool ok = false;
    if (base == 16) {
        // Eight hex digits at most; the high ones wrap to negative, as a 32-bit register would.
        for (QChar ch : digits) {
            // Only 0-9 and a-f in either case reach toUInt, so signs and other characters are
            // refused here.
            if (!ch.isDigit() && !(ch.toLower() >= QLatin1Char('a') && ch.toLower() <= QLatin1Char('f')))
                return std::nullopt;
        }
        // Up to eight digits fit: "$FFFFFFFF" gives -1 after the cast, while nine digits overflow
        // quint32 and toUInt fails.
        const quint32 value = digits.toUInt(&ok, 16);
        return ok ? std::optional<qint32>(qint32(value)) : std::nullopt;
    }
    // Decimal values must fit in qint32: "2147483648" fails and the caller uses its fallback.
    const qint32 value = digits.toInt(&ok, 10);
    return ok ? std::optional<qint32>(value) : std::nullopt;
}

qint32 TIniFile::ReadInteger(const QString& section, const QString& key, qint32 fallback) const
{
    // An absent key reads as an empty string, which ParseInteger rejects, so the fallback is
    // returned; the same happens for any value that cannot be parsed.
    return ParseInteger(ReadString(section, key, QString())).value_or(fallback);
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool fallback) const
{
    const auto value = ParseInteger(ReadString(section, key, QString()));
    // Any non-zero number counts as true, such as "2" or "$10". Words such as "true" are not
    // numbers and give the fallback.
    return value ? *value != 0 : fallback;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    QString flat = value;
    // Line breaks become spaces because a value has to stay on its one line.
    flat.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));

    QStringList lines = ReadLines();
    auto [first, last] = SectionBody(lines, section);
    if (first < 0) {
        // A blank line separates a new section from the text before it; an empty file gets no
        // blank line.
        if (!lines.isEmpty() && !lines.back().trimmed().isEmpty())
            lines.append(QString());
        lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        lines.append(key + QLatin1Char('=') + flat);
    } else {
        qsizetype at = -1;
        for (qsizetype i = first; i < last; ++i) {
            if (SameName(KeyOf(lines[i]), key)) {
                at = i;
                break;
            }
        }
        if (at >= 0) {
            // The existing key keeps its spelling and case; only the value is replaced.
            lines[at] = KeyOf(lines[at]) + QLatin1Char('=') + flat;
        } else {
            qsizetype end = last;
            // New keys go after the section's last non-blank line, so blank separators stay before
            // the next section.
            while (end > first && lines[end - 1].trimmed().isEmpty())
                --end;
            lines.insert(end, key + QLatin1Char('=') + flat);
        }
    }

    const QString folder = QFileInfo(path_).absolutePath();
    // QSaveFile writes to a temporary file and commit() renames it over path_, so a failed write
    // leaves the old file as it was.
    QSaveFile file(path_);
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly)) {
        throw std::runtime_error(
            QStringLiteral("无法写入文件 %1：%2").arg(path_, file.errorString()).toStdString());
    }
    file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    if (!file.commit()) {
        throw std::runtime_error(
            QStringLiteral("无法写入文件 %1：%2").arg(path_, file.errorString()).toStdString());
    }
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    // Written as "1" or "0", which ReadBool reads back through ParseInteger.
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
