#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// An initialisation file in the Windows profile format: "[section]" lines, each followed by "key=value"
// lines. Section and key names compare without regard to case; blanks around names and values are
// trimmed and one pair of quotes around a value is removed. Every read looks at the file as it is now
// (a missing or unreadable file reads as empty), and every write goes to the file at once, creating
// the file, its folder and the section when missing. Text is UTF-8.
class TIniFile {
public:
    explicit TIniFile(QString path) : path_(std::move(path)) {}

    const QString& FileName() const { return path_; }

    QString ReadString(const QString& section, const QString& key, const QString& fallback) const;
    // Decimal, or hexadecimal after "0x", "0X" or "$"; `fallback` for a missing key or a text that is
    // no 32-bit integer.
    qint32 ReadInteger(const QString& section, const QString& key, qint32 fallback) const;
    // An integer (as ReadInteger) that is not zero; `fallback` when the text is no integer.
    bool ReadBool(const QString& section, const QString& key, bool fallback) const;

    // Throw std::runtime_error with a readable reason when the file cannot be written.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteBool(const QString& section, const QString& key, bool value);

    static std::optional<qint32> ParseInteger(const QString& text);

private:
    QStringList ReadLines() const;

    QString path_;
};
