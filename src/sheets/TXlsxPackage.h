#pragma once

// Read access to the ZIP container of an .xlsx workbook: whole small parts, streamed big parts, and
// the relationship lists that tie the parts together. Part names are case-insensitive inside a
// package, as the packaging rules say; lookups try the exact name first.

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

struct zip;

struct TRelationship {
    QString id;
    QString type;   // full type URI; compare with TypeIs()
    QString target; // resolved part name without a leading '/', or the raw target when external
    bool external = false;

    // True when the type ends in "/<kind>" (so transitional and strict type URIs both match).
    bool TypeIs(const char* kind) const;
};

class TXlsxPackage {
public:
    TXlsxPackage() = default;
    ~TXlsxPackage();
    TXlsxPackage(const TXlsxPackage&) = delete;
    TXlsxPackage& operator=(const TXlsxPackage&) = delete;

    bool Open(const QString& path, QString& error);
    // Opens a package held in memory; the package keeps its own reference to the bytes.
    bool Open(const QByteArray& bytes, QString& error);
    bool Has(const QString& part) const { return Locate(part) >= 0; }
    qint64 Locate(const QString& part) const;
    // Uncompressed size of a part, -1 when absent.
    qint64 SizeOf(const QString& part) const;
    bool Read(const QString& part, QByteArray& data, QString& error) const;
    // Hands the part to `sink` in pieces; stops early when the sink answers false.
    bool Stream(const QString& part, const std::function<bool(const char*, size_t)>& sink,
                QString& error) const;
    std::vector<QString> PartNames() const;

    // Relationships of `part` (from its _rels/<name>.rels); empty when it has none.
    std::vector<TRelationship> Relationships(const QString& part) const;
    static QString RelsPartOf(const QString& part);
    // A relationship target made absolute against the part that holds it.
    static QString ResolveTarget(const QString& sourcePart, const QString& target);

    zip* Handle() const { return archive_; }

private:
    zip* archive_ = nullptr;
    QByteArray bytes_; // the package's bytes when it was opened from memory
};
