#pragma once

// Unpacks a ZIP archive into one folder and nowhere else. The whole listing is checked before anything
// is written: an entry whose path is absolute, names a drive, or holds a ".." part, and a link whose
// target is absolute or holds a ".." part, make the whole archive refused (a link that only points down
// can never lead outside, whatever links it passes through). Files keep the permission bits stored in
// the archive (set-id bits dropped). Every file is first written beside its target under a temporary
// name; only when all are written are they renamed over their targets, so a full disk or a damaged
// entry leaves the folder as it was, and a link already lying in the folder is replaced, never followed.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct TZipResult {
    bool bOk = false;
    QString sError;      // why the archive was refused or could not be written
    QStringList SLFiles; // relative paths of the files and links written, in archive order
};

// A stored entry path as it would lie below the folder ("a/b.txt", no trailing "/"), or empty when it
// would lead outside (absolute, a drive, a ".." part) or names nothing.
QString SafeEntryPath(const QString& stored);

// True when the file opens as a ZIP archive (whatever its entries hold).
bool IsZipArchive(const QString& archive);

// `leaveOut`: entry paths (as SafeEntryPath gives them) that are not written.
TZipResult ExtractZip(const QString& archive, const QString& folder, const QStringList& leaveOut = {});
// The same for an archive held in memory (fuzzing, and archives that are never saved).
TZipResult ExtractZipBytes(const QByteArray& archive, const QString& folder,
                           const QStringList& leaveOut = {});
