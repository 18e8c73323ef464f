#pragma once

// The one way a downloaded package (a ZIP archive) reaches the disk. Nothing from a package is started
// or copied into the program folder unless its signed file list verifies under the vendor's Ed25519 key
// and every file written matches it. The whole trust path lies in this file and its .cpp.
//
// Two entries at the root of the archive carry the list:
//   vorka-files.txt  the list, UTF-8, lines ended by LF:
//                      vorka-files 1
//                      version 1.6.0.0
//                      file <sha256 of the entry, 64 lower-case hex digits> <entry name>
//                      file ...
//                    one "file" line per file entry of the archive (folders have none), entry names as
//                    stored ("/" between folders, the rest of the line, blanks allowed), sorted by name.
//   vorka-files.sig  the Ed25519 (SHA-512) signature of the exact bytes of vorka-files.txt, as 128 hex
//                    digits and an LF.
// A signed document (the configuration document) carries its signature beside it in the same hex form;
// several lines may stand there (one per key while a vendor moves to a new key), and one that verifies
// is enough.
//
// The one path rule, for entries, list lines and file names alike: SafeEntryPath gives a name's plain
// form below a folder ("a/b.txt": "\" read as "/", "." and empty parts dropped), or nothing when the
// name is absolute, names a drive, holds a ".." part or a NUL, or names nothing. A list line must carry
// its name in that plain form already.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct zip;

class TTrustedPackage {
public:
    static constexpr const char* ListEntry = "vorka-files.txt";
    static constexpr const char* SignatureEntry = "vorka-files.sig";

    // Opens the archive once, checks its signed list under the vendor key (hex; empty = the built-in
    // setting) and unpacks every listed file into `staging` (emptied first), hashing the bytes as they
    // are written: a file that is not listed, differs from its line or is missing refuses the whole
    // package, and a refused package leaves no staging folder behind.
    static TTrustedPackage Open(const QString& archive, const QString& staging,
                                const QString& publicKeyHex = QString());
    // A look at a few files before the package is handed on to be opened whole: everything is checked
    // as Open checks it, but only `files` (each of which must be listed) are written into `staging`;
    // Files() still names everything the list holds.
    static TTrustedPackage OpenFiles(const QString& archive, const QString& staging, const QStringList& files,
                                     const QString& publicKeyHex = QString());
    // The same for an archive held in memory.
    static TTrustedPackage OpenBytes(const QByteArray& archive, const QString& staging,
                                     const QString& publicKeyHex = QString());

    // Where a verified file lies now.
    QString StagedPath(const QString& file) const;
    // Puts the staged files into `folder` in one step: a folder that does not exist yet is the staging
    // folder renamed; an existing one is exchanged with it in one rename, and what the old folder held
    // beyond the package is carried over, so nothing of the user's is lost. False (with Error()) when the
    // move could not be made; the folder is then as it was.
    bool MoveInto(const QString& folder);
    // Removes the staging folder and what is left in it.
    void Discard();

    // Checks list bytes and signature text alone; on success fills Version() and Files().
    static TTrustedPackage CheckList(const QByteArray& list, const QByteArray& signature,
                                     const QString& publicKeyHex = QString());
    // True when one line of `signatureText` is a valid signature of `document` under the vendor key.
    static bool VerifyDocument(const QByteArray& document, const QByteArray& signatureText,
                               const QString& publicKeyHex = QString());
    static bool Verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);
    static QString Sha256Hex(const QByteArray& data);
    // The plain form of a stored name, or empty when it would lead outside its folder or names nothing.
    static QString SafeEntryPath(const QString& stored);

    bool Ok() const { return ok_; }
    // Why the package is refused (Chinese, for the window); empty when Ok().
    QString Error() const { return error_; }
    // The version the list names.
    QString Version() const { return version_; }
    // The verified files (and links), relative to the staging folder.
    const QStringList& Files() const { return files_; }
    // The staging folder while it holds the files.
    QString Staging() const { return staging_; }

private:
    static TTrustedPackage Refuse(const QString& reason);
    // Every file is read and checked; `only` empty writes them all, otherwise just those (each must be
    // listed).
    static TTrustedPackage OpenArchive(zip* archive, const QString& staging, const QString& publicKeyHex,
                                       const QStringList& only = {});

    bool ok_ = false;
    QString error_;
    QString version_;
    QStringList files_;
    QString staging_;
};

// The unpacking step under Open, for archives whose content needs no trust (tests and fuzzing): the
// whole listing is checked before anything is written; an entry whose path is not plain, and a link
// whose target is absolute or holds a ".." part, refuse the whole archive. Files keep the permission
// bits stored in the archive (set-id bits dropped). Every file is written beside its target under a
// temporary name and renamed over it only when all are written; a link already lying in the folder is
// replaced, never followed.
struct TZipResult {
    bool bOk = false;
    QString sError;      // why the archive was refused or could not be written
    QStringList SLFiles; // relative paths of the files and links written, in archive order
};

// True when the file opens as a ZIP archive (whatever its entries hold).
bool IsZipArchive(const QString& archive);
// `leaveOut`: entry paths (as SafeEntryPath gives them) that are not written.
TZipResult ExtractZip(const QString& archive, const QString& folder, const QStringList& leaveOut = {});
TZipResult ExtractZipBytes(const QByteArray& archive, const QString& folder,
                           const QStringList& leaveOut = {});
