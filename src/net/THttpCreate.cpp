#include "net/THttpCreate.h"

#include "net/TCurlHandle.h"

THttpCreate::THttpCreate(const QString& Url, TOnGeted Prc) : _Prc(std::move(Prc)), _Url(Url) {}

void THttpCreate::Create(const QString& Url, TOnGeted Prc)
{
    (new THttpCreate(Url, std::move(Prc)))->Start();
}

void THttpCreate::Execute()
{
    QByteArray stream;
    try {
        TCurlHandle client;
        CURL* curl = client.Get();
        const QByteArray url = _Url.toUtf8();
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 90L);
        // No byte for 90 seconds ends the transfer: the wait of every network operation is bounded.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 90L);
        client.RestrictToHttp();
        client.CollectBody(&stream, MaxBody);
        client.AbortWhen([](void* self) { return static_cast<THttpCreate*>(self)->Stopping(); }, this);
        // A reply cut off before its announced length, or lost on the way, is no reply.
        if (curl_easy_perform(curl) != CURLE_OK)
            stream.clear();
    } catch (...) {
        stream.clear();
    }
    if (_Prc)
        _Prc(stream);
    stream.clear();
}
