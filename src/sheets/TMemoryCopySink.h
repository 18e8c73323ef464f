#pragma once

// The copy in memory: the whole archive as bytes once Close() succeeds. Nothing touches the disk, so
// checks that write many copies (fuzzing, tests) run at the speed of the writer itself.

#include "sheets/TCopySink.h"

#include <QByteArray>

class TMemoryCopySink : public TCopySink {
public:
    TMemoryCopySink() = default;
    ~TMemoryCopySink() override;
    TMemoryCopySink(const TMemoryCopySink&) = delete;
    TMemoryCopySink& operator=(const TMemoryCopySink&) = delete;

    QString Name() const override { return QStringLiteral("memory"); }
    QString SpoolFolder() const override { return QString(); }
    zip_t* Open(QString& error) override;
    bool Close(zip_t* archive, QString& error) override;
    void Discard(zip_t* archive) override;

    // The archive written by the last successful Close().
    const QByteArray& Bytes() const { return bytes_; }

private:
    void Release();

    zip_source_t* buffer_ = nullptr;
    QByteArray bytes_;
};
