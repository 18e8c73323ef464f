#pragma once

// The vendor's side of the trust path: signs packages and the configuration document with the vendor's
// Ed25519 private key. The program itself only verifies (net/TTrustedPackage); this code is never part
// of it. Keys are written as hex text: the public key 64 digits (32 bytes), the private key 64 digits
// (its 32-byte seed), each on one line of its own file.

#include <QByteArray>
#include <QString>
#include <QStringList>

class TPackageSigner {
public:
    // The list text for the files of a folder (all files below it, names relative to it) or of an
    // archive (its entries, leaving out a list and signature it already carries). Empty on failure,
    // with the reason in *error.
    static QByteArray ListForFolder(const QString& folder, const QString& version, QString* error);
    static QByteArray ListForZip(const QString& zipPath, const QString& version, QString* error);

    // Signs the archive in place: builds its list, signs it with the private key of `privateKeyFile`
    // and stores both entries (replacing earlier ones).
    static bool SignZip(const QString& zipPath, const QString& version, const QString& privateKeyFile,
                        QString* error);
    // The detached signature text of a document: one line of hex per key file, in the order given.
    static QByteArray SignDocument(const QByteArray& document, const QStringList& privateKeyFiles,
                                   QString* error);

    // Ed25519 on raw bytes: a 32-byte seed gives the 32-byte public key; a signature is 64 bytes.
    static QByteArray PublicKeyOf(const QByteArray& seed);
    static QByteArray Sign(const QByteArray& message, const QByteArray& seed);

    // A key file's hex line as bytes (32 bytes), or empty when the file is missing or malformed.
    static QByteArray ReadKeyFile(const QString& path);
};
