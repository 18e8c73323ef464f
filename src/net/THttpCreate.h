#pragma once

#include "base/TWorkerThread.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Receives the reply body: complete, or empty when no complete reply came. The buffer belongs to the
// worker and is cleared as soon as the callback returns; the callback must not keep a reference to it.
using TOnGeted = std::function<void(QByteArray& SLRtn)>;

// Fetches one URL into memory and calls the callback exactly once, on the worker's own thread, whatever
// the outcome. HTTP/1.0, no redirect followed, 90 seconds at most per network wait; the body of any
// status (an error page, a redirect reply) is passed on as it came.
class THttpCreate : public TWorkerThread {
    Q_OBJECT
public:
    THttpCreate(const QString& Url, TOnGeted Prc);
    // Starts a worker that frees itself when it has ended; the creator keeps no reference.
    static void Create(const QString& Url, TOnGeted Prc);

    // Replies larger than this are not configuration documents; they count as no reply.
    static constexpr qsizetype MaxBody = 16 * 1024 * 1024;

protected:
    void Execute() override;

private:
    TOnGeted _Prc;
    QString _Url;
};
