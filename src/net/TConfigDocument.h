#pragma once

// The configuration document the service site sends at every start: an enciphered XML text that names
// the newest program version (with its package, CRC-32, whether moving to it is obligatory, and a short
// information text), the newest updater, and the packages of two companion programs. Read here without
// any window; what the window does with it is the caller's business.

#include "net/TUpDateInfo.h"

#include <QByteArray>
#include <QString>

#include <memory>

struct TConfigDocument {
    bool bOk = false;                    // a complete top-level element was read
    QString sError;                      // why not (for the log), empty when bOk
    std::unique_ptr<TUpDateInfo> UpInfo; // filled when bOk
    QString sInfo;                       // the information text of the last version entry
    bool bSystem = false;                // the document had a companion section
    QString sKorvaneUrl, sPelmiroUrl;    // companion packages named there

    // Deciphers `body` with the key text and reads it. `localVersion` is the program's own version
    // ("1.5"); `appDir` the program folder, whose updater is ended and deleted when a newer one is
    // offered (and is fetched when it is missing).
    static TConfigDocument Read(QByteArray body, const QByteArray& keyText, const QString& localVersion,
                                const QString& appDir);
    // Read for a document that came from the network: its deciphered bytes must carry a signature
    // under the vendor key (hex; empty = the built-in setting) in `signature`, the text served beside
    // it; a document without one is not read at all, so it can start and delete nothing.
    static TConfigDocument ReadSigned(const QByteArray& body, const QByteArray& signature,
                                      const QByteArray& keyText, const QString& localVersion,
                                      const QString& appDir, const QString& publicKeyHex = QString());
    // The plaintext as text: by its byte-order mark (UTF-8, UTF-16 LE or BE), else UTF-8.
    static QString DecodeText(const QByteArray& plain);
    // A version text as a number; 1.0 when it is none.
    static double VersionNumber(const QString& text);
    // The low 32 bits of a decimal integer; 0 when it is none.
    static quint32 CrcValue(const QString& text);

    // The companion package URLs of the last document read in this process; empty until then.
    static QString KorvaneUrl();
    static QString PelmiroUrl();
};
