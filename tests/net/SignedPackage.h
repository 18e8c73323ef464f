#pragma once

// A vendor key pair made for the test and packages signed with it.

#include "ZipFixture.h"
#include "TPackageSigner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

struct TestVendor {
    explicit TestVendor(const QString& folder, char seedByte = 7)
    {
        const QByteArray seed(32, seedByte);
        keyFile = folder + "/vendor-" + QString::number(int(seedByte)) + ".key";
        QFile key(keyFile);
        key.open(QIODevice::WriteOnly);
        key.write(seed.toHex() + "\n");
        key.close();
        publicKeyHex = QString::fromLatin1(TPackageSigner::PublicKeyOf(seed).toHex());
    }
    // Writes the archive and signs it; false on failure.
    bool Package(const QString& zip, const QList<ZipItem>& items, const QString& version) const
    {
        QString error;
        return WriteZip(zip, items) && TPackageSigner::SignZip(zip, version, keyFile, &error);
    }
    QString keyFile;
    QString publicKeyHex;
};

inline QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.section('/', 0, -2));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// A built program file (the updater, small) whose version note reads `version` ("1.6.0.0"): what a
// real build of that version carries, as GetFileVer reads it.
inline QByteArray ProgramOfVersion(const QString& version)
{
    QTemporaryDir dir;
    const QStringList parts = version.split('.');
    quint16 note[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        note[i] = quint16(parts[i].toUInt());
    WriteFile(dir.filePath("note.bin"), QByteArray(reinterpret_cast<const char*>(note), sizeof note));
    QProcess::execute("objcopy", {"--update-section", ".fileversion=" + dir.filePath("note.bin"),
                                  VORKA_BIN_DIR "/update", dir.filePath("program")});
    return ReadAll(dir.filePath("program"));
}
