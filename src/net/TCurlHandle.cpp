#include "net/TCurlHandle.h"

#include <mutex>

TCurlHandle::TCurlHandle()
{
    static std::once_flag setUp;
    std::call_once(setUp, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
}

TCurlHandle::~TCurlHandle()
{
    curl_easy_cleanup(handle);
}

void TCurlHandle::RestrictToHttp()
{
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http");
}

void TCurlHandle::CollectBody(QByteArray* body, qsizetype limit)
{
    target = body;
    bodyLimit = limit;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &TCurlHandle::Write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
}

void TCurlHandle::AbortWhen(bool (*stop)(void*), void* context)
{
    stopCheck = stop;
    stopContext = context;
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &TCurlHandle::Progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

size_t TCurlHandle::Write(char* data, size_t size, size_t count, void* self)
{
    auto* owner = static_cast<TCurlHandle*>(self);
    const size_t bytes = size * count;
    if (owner->target->size() + qsizetype(bytes) > owner->bodyLimit)
        return 0; // libcurl ends the transfer with a write error
    owner->target->append(data, qsizetype(bytes));
    return bytes;
}

int TCurlHandle::Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* owner = static_cast<TCurlHandle*>(self);
    return owner->stopCheck && owner->stopCheck(owner->stopContext) ? 1 : 0;
}
