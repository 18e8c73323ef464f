#pragma once

#include "base/TWorkerThread.h"
#include "net/TCurlHandle.h"

#include <QString>

#include <memory>

// Fetches one URL as text for the code that created it, following redirects and keeping cookies for
// its own life. The completion handler reads DataString(): empty when the request failed (no
// connection, an error status).
class TGetHttp : public TWorkerThread {
    Q_OBJECT
public:
    explicit TGetHttp(const QString& surl);
    ~TGetHttp() override;

    QString DataString() const { return _sRtn; }

    static constexpr qsizetype MaxBody = 4 * 1024 * 1024;

protected:
    void Execute() override;

private:
    QString _surl;
    QString _sRtn;
    std::unique_ptr<TCurlHandle> IdHTTP1;
};
