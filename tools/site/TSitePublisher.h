#pragma once

// The vendor's publishing commands: put a signed package under soft/ and write the configuration
// document that offers it (config.xml, config.txt enciphered as served, for a plain web server, and
// config.txt.sig, its signature under the vendor key).

#include "TSiteFolder.h"

#include <QString>

struct TPublishOptions {
    QString sVersion;        // the program version offered ("1.6"); required
    QString sInfo;           // status-bar text
    bool bForce = false;     // the update is obligatory
    QString sPackage;        // program package (a ZIP) to copy under soft/ and sign; empty: none
    QString sUpdater;        // updater package (a ZIP bringing `update`); empty: keep the current entry
    QString sUpdaterVersion; // its dotted four-part version
    QString sKorvaneUrl;     // companion package addresses; empty: keep the current ones
    QString sPelmiroUrl;
    QString sKeyFile;     // private key for signing; empty: the development key
    QString sAlsoKeyFile; // a second key that signs the document too, while a vendor changes keys
    QString sBaseUrl;     // base of the package addresses; empty: the built-in service address
};

class TSitePublisher {
public:
    explicit TSitePublisher(const TSiteFolder& folder) : folder_(folder) {}

    bool Publish(const TPublishOptions& options, QString* error) const;
    // Signs a package in place with the file list of its content and `version`.
    static bool Sign(const QString& package, const QString& version, const QString& keyFile, QString* error);
    static QString DefaultKeyFile();

private:
    // Copies and signs a package under soft/; its address and CRC-32 for the document.
    bool PlacePackage(const QString& package, const QString& version, const TPublishOptions& options,
                      QString* url, quint32* crc, QString* error) const;

    TSiteFolder folder_;
};
