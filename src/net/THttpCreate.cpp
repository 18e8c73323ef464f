/*
 * Runs one exchange of one or two GETs on a worker and passes the bodies to a callback. Create
 * adapts a one-buffer callback to the two-buffer form. Execute fetches the document and, if that
 * succeeded and a signature URL was given, the signature, both within one MaxExchangeMs budget.
 * Failed fetches leave empty buffers, and a set callback runs once either way.
 */
#include "net/THttpCreate.h"

#include "net/TCurlHandle.h"

#include <QElapsedTimer>

THttpCreate::THttpCreate(const QString& Url, TOnGetedSigned Prc, const QString& SignatureUrl)
    : Prc_(std::move(Prc)), Url_(Url), signatureUrl_(SignatureUrl)
{
}

void THttpCreate::Create(const QString& Url, TOnGeted Prc)
{
    // A null callback leaves plain empty, so Execute calls nothing.
    TOnGetedSigned plain;
    if (Prc)
        plain = [Prc = std::move(Prc)](QByteArray& SLRtn, const QByteArray&) { Prc(SLRtn); };
    (new THttpCreate(Url, std::move(plain)))->Start();
}

void THttpCreate::CreateSigned(const QString& Url, const QString& SignatureUrl, TOnGetedSigned Prc)
{
    (new THttpCreate(Url, std::move(Prc), SignatureUrl))->Start();
}

bool THttpCreate::Fetch(const QString& url, QByteArray* body, qsizetype limit, bool failOnError, long leftMs)
{
    if (leftMs <= 0)
        return false;
    TCurlHandle client;
    CURL* curl = client.Get();
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, failOnError ? 1L : 0L);
    // The connect limit and the whole-transfer limit both get what is left of the exchange.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, leftMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, leftMs);
    client.RestrictToHttp();
    client.CollectBody(body, limit);
    client.AbortWhen([](void* self) { return static_cast<THttpCreate*>(self)->Stopping(); }, this);
    // A reply cut off before its announced length, or lost on the way, is no reply.
    if (curl_easy_perform(curl) == CURLE_OK)
        return true;
    body->clear();
    return false;
}

void THttpCreate::Execute()
{
    QByteArray stream;
    QByteArray signature;
    try {
        QElapsedTimer exchange;
        exchange.start();
        if (Fetch(Url_, &stream, MaxBody, false, MaxExchangeMs) && !signatureUrl_.isEmpty())
            Fetch(signatureUrl_, &signature, MaxSignature, true, MaxExchangeMs - long(exchange.elapsed()));
    } catch (...) {
        stream.clear();
        signature.clear();
    }
    if (Prc_)
        Prc_(stream, signature);
    stream.clear();
}
