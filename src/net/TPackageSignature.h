#pragma once

// The signed file list of a package (a ZIP archive). Nothing from a package is started or copied into the
// program folder unless this list verifies under the vendor's Ed25519 key and every file matches it.
//
// Two entries at the root of the archive carry it:
//   vorka-files.txt  the list, UTF-8, lines ended by LF:
//                      vorka-files 1
//                      version 1.6.0.0
//                      file <sha256 of the entry, 64 lower-case hex digits> <entry name>
//                      file ...
//                    one "file" line per file entry of the archive (folders have none), entry names as
//                    stored ("/" between folders, the rest of the line, blanks allowed), sorted by name.
//   vorka-files.sig  the Ed25519 (SHA-512) signature of the exact bytes of vorka-files.txt, as 128 hex
//                    digits and an LF.
// Keys are written as hex text: the public key 64 digits (32 bytes), the private key 64 digits (its
// 32-byte seed), each on one line of its own file.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct TPackageCheck {
    bool bOk = false;
    QString sError;      // why the package is refused (Chinese, for the window), empty when bOk
    QString sVersion;    // the version the list names
    QStringList SLFiles; // the listed entry names, in list order
};

class TPackageSignature {
public:
    static constexpr const char* ListEntry = "vorka-files.txt";
    static constexpr const char* SignatureEntry = "vorka-files.sig";

    // The list text for the files of a folder (all files below it, names relative to it) or of an
    // archive (its entries, leaving out a list and signature it already carries). Empty on failure,
    // with the reason in *error.
    static QByteArray ListForFolder(const QString& folder, const QString& version, QString* error);
    static QByteArray ListForZip(const QString& zipPath, const QString& version, QString* error);

    // Signs the archive in place: builds its list, signs it with the private key of `privateKeyFile`
    // and stores both entries (replacing earlier ones).
    static bool SignZip(const QString& zipPath, const QString& version, const QString& privateKeyFile,
                        QString* error);

    // Checks an archive against the vendor public key (hex; by default the built-in setting).
    static TPackageCheck VerifyZip(const QString& zipPath, const QString& publicKeyHex = QString());
    // Checks list bytes and signature bytes alone (the entry texts); on success fills sVersion and
    // SLFiles. Callers use it on anything they received; it never reads outside the two buffers.
    static TPackageCheck VerifyList(const QByteArray& list, const QByteArray& signature,
                                    const QString& publicKeyHex = QString());

    // Ed25519 primitives on raw bytes: a 32-byte seed gives the 32-byte public key; a signature is 64
    // bytes.
    static QByteArray PublicKeyOf(const QByteArray& seed);
    static QByteArray Sign(const QByteArray& message, const QByteArray& seed);
    static bool Verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);

    // A key file's hex line as bytes (32 bytes), or empty when the file is missing or malformed.
    static QByteArray ReadKeyFile(const QString& path);
    static QString Sha256Hex(const QByteArray& data);
};
