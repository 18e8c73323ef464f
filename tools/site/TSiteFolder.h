#pragma once

// The site folder of vorka-site: everything the local service site serves and keeps.
//
//   soft/kwep/config.xml   the configuration document in plain XML; served enciphered as
//                          soft/kwep/config.txt, read again whenever it changes
//   soft/kwep/config.txt.sig  the document's signature (of config.xml's bytes) under the vendor key
//   soft/...               packages and any other file offered for download
//   contacts.txt           contact replies, one per line: CODE=REPLY ("#" starts a comment line)
//   feedback.txt           feedback texts received, one per line: time, tab, link parameter, tab, its
//                          deciphered form, tab, the text (backslash, tab and line ends escaped)
//   site.log               one line per request
//   site.pid               the process id of the running site
//
// By default it is $XDG_DATA_HOME/vorka/site (~/.local/share/vorka/site), never the source tree.

#include <QByteArray>
#include <QMap>
#include <QString>

class TSiteFolder {
public:
    explicit TSiteFolder(const QString& root);
    static QString DefaultRoot();
    // $XDG_DATA_HOME, else ~/.local/share.
    static QString DataHome();
    // Writes a whole file or nothing (a temporary file beside it, then a rename).
    static bool WriteWhole(const QString& path, const QByteArray& content, QString* error);

    // Makes a folder that does not exist yet into a working site: a configuration document that offers
    // no update and carries a status-bar text (signed with the development key where there is one),
    // contacts for the built-in contact code, an empty soft/.
    // Never overwrites what is there. False with the reason when the folder cannot be made.
    bool EnsureDefaults(QString* error) const;

    QString Root() const { return root_; }
    QString SoftDir() const { return root_ + QStringLiteral("/soft"); }
    QString ConfigXml() const { return SoftDir() + QStringLiteral("/kwep/config.xml"); }
    QString ConfigTxt() const { return SoftDir() + QStringLiteral("/kwep/config.txt"); }
    QString ConfigSig() const { return SoftDir() + QStringLiteral("/kwep/config.txt.sig"); }
    // The development key that scripts/setup makes in the user's data folder.
    static QString DefaultKeyFile();
    QString ContactsFile() const { return root_ + QStringLiteral("/contacts.txt"); }
    QString FeedbackFile() const { return root_ + QStringLiteral("/feedback.txt"); }
    QString LogFile() const { return root_ + QStringLiteral("/site.log"); }
    QString PidFile() const { return root_ + QStringLiteral("/site.pid"); }

    static QByteArray DefaultConfigXml();
    static QMap<QString, QByteArray> ParseContacts(const QByteArray& text);

private:
    QString root_;
};
