#pragma once

#include "base/TWorkerThread.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Receives the reply body: complete, or empty when no complete reply came. The buffer belongs to the
// worker and is cleared as soon as the callback returns; the callback must not keep a reference to it.
using TOnGeted = std::function<void(QByteArray& SLRtn)>;
// The same with a second file fetched in the same exchange (a document's signature beside it): empty
// when it could not be had or its status was an error.
using TOnGetedSigned = std::function<void(QByteArray& SLRtn, const QByteArray& signature)>;

// Fetches one URL into memory and calls the callback exactly once, on the worker's own thread, whatever
// the outcome. HTTP/1.0, no redirect followed; the body of any status (an error page, a redirect reply)
// is passed on as it came. The whole exchange, both files included, ends after MaxExchangeMs: a site
// that accepts and then never answers costs one bounded attempt, not minutes.
class THttpCreate : public TWorkerThread {
    Q_OBJECT
public:
    THttpCreate(const QString& Url, TOnGetedSigned Prc, const QString& SignatureUrl = QString());
    // Starts a worker that frees itself when it has ended; the creator keeps no reference.
    static void Create(const QString& Url, TOnGeted Prc);
    static void CreateSigned(const QString& Url, const QString& SignatureUrl, TOnGetedSigned Prc);

    // Replies larger than this are not configuration documents; they count as no reply.
    static constexpr qsizetype MaxBody = 16 * 1024 * 1024;
    static constexpr qsizetype MaxSignature = 4096;
    static constexpr long MaxExchangeMs = 10000;

protected:
    void Execute() override;

private:
    // GETs `url` within what is left of the exchange; false when no complete reply came (or, with
    // `failOnError`, an error status).
    bool Fetch(const QString& url, QByteArray* body, qsizetype limit, bool failOnError, long leftMs);

    TOnGetedSigned Prc_;
    QString Url_;
    QString signatureUrl_;
};
