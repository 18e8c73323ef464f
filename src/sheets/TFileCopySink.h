#pragma once

// The copy as a file: written under a temporary name beside the target and renamed when whole, so the
// target is written whole or not at all; a run killed meanwhile leaves no half target, and the next
// write into that folder removes what it left.

#include "sheets/TCopySink.h"

class TFileCopySink : public TCopySink {
public:
    explicit TFileCopySink(const QString& target) : target_(target) {}

    QString Name() const override;
    QString Suffix() const override;
    QString SpoolFolder() const override;
    zip_t* Open(QString& error) override;
    bool Close(zip_t* archive, QString& error) override;
    void Discard(zip_t* archive) override;

private:
    QString target_;
    QString partPath_;
};
