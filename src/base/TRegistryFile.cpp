/*
 * Maps registry-style key paths onto sections of one INI file. Each read or write opens the file
 * afresh through a new TIniFile, so nothing is cached between calls.
 */
#include "base/TRegistryFile.h"

#include "base/TIniFile.h"

#include <QStandardPaths>

QString TRegistryFile::FilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tamblore/registry.ini");
}

QString TRegistryFile::ProgramKey(const QString& code)
{
    // Example: code "vorka" gives "SOFTWARE\tamblore\vorka", the section name that callers pass as
    // keyPath.
    return QStringLiteral("SOFTWARE\\tamblore\\") + code;
}

QString TRegistryFile::ReadString(const QString& keyPath, const QString& name, const QString& fallback)
{
    return TIniFile(FilePath()).ReadString(keyPath, name, fallback);
}

void TRegistryFile::WriteString(const QString& keyPath, const QString& name, const QString& value)
{
    TIniFile(FilePath()).WriteString(keyPath, name, value);
}
