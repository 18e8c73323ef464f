/*
 * Wraps one libcurl easy handle: the constructor runs global setup once per process, and
 * CollectBody and AbortWhen point the write and progress callbacks at this object, whose fields
 * the static callbacks read.
 */
#include "net/TCurlHandle.h"

#include <mutex>

TCurlHandle::TCurlHandle()
{
    static std::once_flag setUp;
    std::call_once(setUp, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    handle_ = curl_easy_init();
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
}

TCurlHandle::~TCurlHandle()
{
    curl_easy_cleanup(handle_);
}

void TCurlHandle::RestrictToHttp()
{
    curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "http");
}

void TCurlHandle::CollectBody(QByteArray* body, qsizetype limit)
{
    target_ = body;
    bodyLimit_ = limit;
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &TCurlHandle::Write);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
}

void TCurlHandle::AbortWhen(bool (*stop)(void*), void* context)
{
    stopCheck_ = stop;
    stopContext_ = context;
    curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &TCurlHandle::Progress);
    curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
    // libcurl calls the progress callback only while NOPROGRESS is off.
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
}

size_t TCurlHandle::Write(char* data, size_t size, size_t count, void* self)
{
    auto* owner = static_cast<TCurlHandle*>(self);
    const size_t bytes = size * count;
    // The whole chunk is refused, not trimmed: with limit 10 and 8 bytes held, a 4-byte chunk ends
    // the transfer and none of it is appended.
    if (owner->target_->size() + qsizetype(bytes) > owner->bodyLimit_)
        return 0; // libcurl ends the transfer with a write error
    owner->target_->append(data, qsizetype(bytes));
    return bytes;
}

int TCurlHandle::Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* owner = static_cast<TCurlHandle*>(self);
    // Without a stop check the transfer is never aborted here.
    return owner->stopCheck_ && owner->stopCheck_(owner->stopContext_) ? 1 : 0;
}
