/*
 * Writes a copy archive through libzip into a part file beside the target, and puts it under the
 * target's name only once zip_close has written it whole. Open asks TPartFile to remove what an
 * earlier run left for this target, then creates the archive; Close finishes it and renames it;
 * Discard drops both the archive and the part file. On every failure the part file is removed and
 * the error names the file with libzip's or the system's reason.
 */
#include "sheets/TFileCopySink.h"

#include "sheets/TPartFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

QString TFileCopySink::Name() const
{
    return QFileInfo(target_).fileName();
}

QString TFileCopySink::Suffix() const
{
    return QFileInfo(target_).suffix().toLower();
}

QString TFileCopySink::SpoolFolder() const
{
    return QFileInfo(target_).absolutePath();
}

zip_t* TFileCopySink::Open(QString& error)
{
    TPartFile::RemoveStale(target_);
    partPath_ = TPartFile::PathFor(target_);
    int code = 0;
    // ZIP_TRUNCATE starts any part file already at that path afresh, so nothing from an earlier
    // attempt is kept.
    zip_t* archive = zip_open(QFile::encodeName(partPath_).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, code);
        error = QCoreApplication::translate("TXlsxCopyWriter", "%1 cannot be written: %2")
                    .arg(target_, QString::fromUtf8(zip_error_strerror(&ze)));
        zip_error_fini(&ze);
    }
    return archive;
}

bool TFileCopySink::Close(zip_t* archive, QString& error)
{
    if (zip_close(archive) != 0) {
        // The reason is read from the archive before Discard, because discarding frees the
        // archive.
        error = QCoreApplication::translate("TXlsxCopyWriter", "%1 could not be written: %2")
                    .arg(Name(), QString::fromUtf8(zip_strerror(archive)));
        Discard(archive);
        return false;
    }
    // On POSIX, rename replaces an existing target in one step, so readers see either the old file
    // or the whole new one.
    if (std::rename(QFile::encodeName(partPath_).constData(), QFile::encodeName(target_).constData()) == 0)
        return true;
    error = QCoreApplication::translate("TXlsxCopyWriter", "%1 could not be written: %2")
                .arg(Name(), QString::fromLocal8Bit(std::strerror(errno)));
    QFile::remove(partPath_);
    return false;
}

void TFileCopySink::Discard(zip_t* archive)
{
    zip_discard(archive);
    QFile::remove(partPath_);
}
