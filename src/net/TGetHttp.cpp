/*
 * Fetches one URL as text on a worker. The constructor sets up a curl handle kept for the worker's
 * life, and Execute runs one GET that collects at most MaxBody bytes. The body is then decoded by
 * the charset that the Content-Type header names. After a failed transfer _sRtn is not set.
 */
#include "net/TGetHttp.h"

#include <QStringDecoder>

namespace {

// The reply's declared character set, UTF-8 when it declares none or one we cannot read.
QString Decode(const QByteArray& body, const char* contentType)
{
    QByteArray charset;
    const QByteArray type = QByteArray(contentType ? contentType : "").toLower();
    const qsizetype at = type.indexOf("charset=");
    if (at >= 0)
        charset = type.mid(at + 8).split(';').first().trimmed().replace("\"", "");
    QStringDecoder decoder(charset.isEmpty() ? "UTF-8" : charset.constData());
    // An unknown charset name falls back to UTF-8.
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder.decode(body);
}

} // namespace

TGetHttp::TGetHttp(const QString& surl) : _surl(surl), IdHTTP1(std::make_unique<TCurlHandle>())
{
    CURL* curl = IdHTTP1->Get();
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""); // cookies kept in memory for the worker's life
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    IdHTTP1->RestrictToHttp();
}

TGetHttp::~TGetHttp() = default;

void TGetHttp::Execute()
{
    QByteArray body;
    CURL* curl = IdHTTP1->Get();
    const QByteArray url = _surl.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    IdHTTP1->CollectBody(&body, MaxBody);
    IdHTTP1->AbortWhen([](void* self) { return static_cast<TGetHttp*>(self)->Stopping(); }, this);
    if (curl_easy_perform(curl) != CURLE_OK)
        return;
    char* contentType = nullptr;
    // The type string belongs to the curl handle, so it is decoded at once.
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
    _sRtn = Decode(body, contentType);
}
