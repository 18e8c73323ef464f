#pragma once

// One libcurl easy handle, owned. Every worker that speaks HTTP holds its own; the library is set up
// once per process before the first handle exists.

#include <QByteArray>

#include <curl/curl.h>

class TCurlHandle {
public:
    TCurlHandle();
    ~TCurlHandle();
    TCurlHandle(const TCurlHandle&) = delete;
    TCurlHandle& operator=(const TCurlHandle&) = delete;

    CURL* Get() const { return handle_; }
    // Plain http:// only, for the request and any redirect; no signals (workers are threads).
    void RestrictToHttp();
    // Collects the reply body into `body`, refusing bodies over `limit` bytes.
    void CollectBody(QByteArray* body, qsizetype limit);
    // Aborts the transfer as soon as `stop` answers true.
    void AbortWhen(bool (*stop)(void* context), void* context);

private:
    CURL* handle_ = nullptr;
    QByteArray* target_ = nullptr;
    qsizetype bodyLimit_ = 0;
    bool (*stopCheck_)(void*) = nullptr;
    void* stopContext_ = nullptr;
    static size_t Write(char* data, size_t size, size_t count, void* self);
    static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
};
