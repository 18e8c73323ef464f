#pragma once

// Builds small ZIP archives for the tests: files with stored permissions, folders, links, and entry
// names no honest packer would write.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMetaType>
#include <QString>

#include <zip.h>

#include <sys/stat.h>

struct ZipItem {
    QString name;
    QByteArray content;
    unsigned mode = 0100644; // S_IFREG | 0644; S_IFLNK for a link whose content is its target
};

Q_DECLARE_METATYPE(ZipItem)

inline ZipItem Link(const QString& name, const QByteArray& target)
{
    return {name, target, S_IFLNK | 0777};
}

// Writes the archive; false when libzip refused.
inline bool WriteZip(const QString& path, const QList<ZipItem>& items)
{
    QFile::remove(path);
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return false;
    for (const ZipItem& item : items) {
        const QByteArray name = item.name.toUtf8();
        zip_int64_t index;
        if (name.endsWith('/')) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* source =
                zip_source_buffer(archive, item.content.constData(), zip_uint64_t(item.content.size()), 0);
            index = zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0 || zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                          zip_uint32_t(item.mode) << 16) != 0) {
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

inline QByteArray ZipBytes(const QString& scratch, const QList<ZipItem>& items)
{
    if (!WriteZip(scratch, items))
        return {};
    QFile file(scratch);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Puts other content under an entry of an existing archive, leaving every other entry as it was.
inline bool ReplaceEntry(const QString& path, const QString& name, const QByteArray& content)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), 0, &code);
    if (!archive)
        return false;
    const zip_int64_t index = zip_name_locate(archive, name.toUtf8().constData(), 0);
    zip_source_t* source = zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0);
    if (index < 0 || zip_file_replace(archive, zip_uint64_t(index), source, 0) != 0) {
        zip_source_free(source);
        zip_discard(archive);
        return false;
    }
    return zip_close(archive) == 0;
}
