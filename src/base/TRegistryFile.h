#pragma once

#include <QString>

// The per-user registry of the maker's programs: one INI file, $XDG_CONFIG_HOME/tamblore/registry.ini
// (~/.config when XDG_CONFIG_HOME is not set), with one section per key path such as
// "[SOFTWARE\tamblore\vorka]" holding "install=/path/to/vorka". Companion programs use the same file.
class TRegistryFile {
public:
    static QString FilePath();
    // "SOFTWARE\tamblore\<code>": the key of one of the maker's programs.
    static QString ProgramKey(const QString& code);

    static QString ReadString(const QString& keyPath, const QString& name, const QString& fallback = {});
    // Throws std::runtime_error with a readable reason when the file cannot be written.
    static void WriteString(const QString& keyPath, const QString& name, const QString& value);
};
