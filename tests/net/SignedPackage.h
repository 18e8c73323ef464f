#pragma once

// A vendor key pair made for the test and packages signed with it.

#include "ZipFixture.h"
#include "net/TPackageSignature.h"

#include <QDir>
#include <QFile>

struct TestVendor {
    explicit TestVendor(const QString& folder, char seedByte = 7)
    {
        const QByteArray seed(32, seedByte);
        keyFile = folder + "/vendor-" + QString::number(int(seedByte)) + ".key";
        QFile key(keyFile);
        key.open(QIODevice::WriteOnly);
        key.write(seed.toHex() + "\n");
        key.close();
        publicKeyHex = QString::fromLatin1(TPackageSignature::PublicKeyOf(seed).toHex());
    }
    // Writes the archive and signs it; false on failure.
    bool Package(const QString& zip, const QList<ZipItem>& items, const QString& version) const
    {
        QString error;
        return WriteZip(zip, items) && TPackageSignature::SignZip(zip, version, keyFile, &error);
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
