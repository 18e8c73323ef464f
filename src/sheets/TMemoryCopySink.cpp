/*
 * Writes a copy into a libzip buffer source in memory and, once the archive closes, reads the
 * finished archive back into a QByteArray. Each copy runs Open() and then either Close() or
 * Discard(). Between those calls the archive and the sink each hold a reference to the same
 * source, and Release() drops the sink's reference.
 */
#include "sheets/TMemoryCopySink.h"

#include <QCoreApplication>

TMemoryCopySink::~TMemoryCopySink()
{
    Release();
}

zip_t* TMemoryCopySink::Open(QString& error)
{
    Release();
    bytes_.clear();
    zip_error_t ze;
    zip_error_init(&ze);
    // An empty, growable buffer; ZIP_TRUNCATE makes the archive start with no entries even though
    // nothing is there to read.
    buffer_ = zip_source_buffer_create(nullptr, 0, 0, &ze);
    zip_t* archive = buffer_ ? zip_open_from_source(buffer_, ZIP_TRUNCATE, &ze) : nullptr;
    if (!archive) {
        error = QCoreApplication::translate("TXlsxCopyWriter", "%1 cannot be written: %2")
                    .arg(Name(), QString::fromUtf8(zip_error_strerror(&ze)));
        Release();
    } else {
        zip_source_keep(buffer_); // the archive owns one reference, this sink the other
    }
    zip_error_fini(&ze);
    return archive;
}

bool TMemoryCopySink::Close(zip_t* archive, QString& error)
{
    if (zip_close(archive) != 0) {
        error = QCoreApplication::translate("TXlsxCopyWriter", "%1 could not be written: %2")
                    .arg(Name(), QString::fromUtf8(zip_strerror(archive)));
        Discard(archive);
        return false;
    }
    zip_stat_t st;
    // zip_close has written the archive into the buffer, and the sink's own reference keeps the
    // buffer alive so it can be measured and read here.
    bool read =
        zip_source_stat(buffer_, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && zip_source_open(buffer_) == 0;
    if (read) {
        bytes_.resize(qsizetype(st.size));
        read = zip_source_read(buffer_, bytes_.data(), st.size) == zip_int64_t(st.size);
        zip_source_close(buffer_);
    }
    // The reference is dropped on both outcomes, so a later Open() starts without a held source.
    Release();
    if (!read) {
        // A failed read leaves Bytes() empty instead of holding a partial archive.
        bytes_.clear();
        error = QCoreApplication::translate("TXlsxCopyWriter", "%1 could not be written: %2")
                    .arg(Name(), QStringLiteral("read back"));
    }
    return read;
}

void TMemoryCopySink::Discard(zip_t* archive)
{
    zip_discard(archive);
    Release();
}

void TMemoryCopySink::Release()
{
    if (buffer_)
        zip_source_free(buffer_);
    buffer_ = nullptr;
}
