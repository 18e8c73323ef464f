#pragma once

// The local service site: serves the enciphered configuration document, contact replies, the feedback
// page and the packages of a site folder over HTTP, and logs one line per request.
//
// Connections are served by one event-driven thread (libmicrohttpd on epoll), so a slow or idle client
// holds a few bytes of memory and no thread; the limits of TSiteLimits close what overstays.

#include "TRotatingFile.h"
#include "TSiteFolder.h"
#include "TSiteLimits.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

struct MHD_Connection;
struct MHD_Daemon;
struct MHD_Response;

class TSiteServer {
public:
    explicit TSiteServer(const TSiteFolder& folder, const TSiteLimits& limits = TSiteLimits());
    ~TSiteServer();
    TSiteServer(const TSiteServer&) = delete;
    TSiteServer& operator=(const TSiteServer&) = delete;

    // Binds to host:port (port 0: any free port) with the system's largest listen queue and starts
    // serving; the bound port, or -1 when it cannot bind.
    int Bind(const std::string& host, int port);
    // Serves until Stop() is called from another thread, or, when idleExitSeconds > 0, until no request
    // has come and no connection has been open for that long. False when Bind did not succeed.
    bool Run(int idleExitSeconds = 0);
    void Stop();

    static constexpr size_t MaxTarget = 2048;     // longer request targets get 414
    static constexpr int MaxFeedbackChars = 4000; // the feedback box's own limit

    using Clock = std::chrono::steady_clock;
    struct TConnection;
    struct TRequest;

private:
    friend struct TSiteCallbacks;

    int Answer(MHD_Connection* c, const char* url, const char* method, const char* upload, size_t* uploadSize,
               TRequest* r);
    int Route(MHD_Connection* c, TRequest* r, const std::string& path);
    int ServeConfig(MHD_Connection* c, TRequest* r);
    int ServeSoft(MHD_Connection* c, TRequest* r, const std::string& relative);
    int ServeAction(MHD_Connection* c, TRequest* r);
    int ServeContact(MHD_Connection* c, TRequest* r);
    int ServeOpinion(MHD_Connection* c, TRequest* r);
    int Reply(MHD_Connection* c, TRequest* r, int status, const std::string& body, const char* type);
    int Send(MHD_Connection* c, TRequest* r, int status, MHD_Response* response, size_t size);
    void Opened(MHD_Connection* c, void** socketContext);
    void Closed(void** socketContext);
    void Completed(MHD_Connection* c, TRequest* r);
    TRequest* Begun(MHD_Connection* c, const char* uri);
    void CloseOverdue();
    void Log(MHD_Connection* c, const TRequest& r);

    TSiteFolder folder_;
    TSiteLimits limits_;
    std::string softRoot_; // canonical path of soft/, for the containment check
    int listener_ = -1;
    MHD_Daemon* daemon_ = nullptr;

    // Open connections, for the request deadline; only the serving thread adds and removes them.
    std::mutex connectionLock_;
    std::unordered_set<TConnection*> connections_;
    std::atomic<long long> lastActivity_{0}; // steady clock, milliseconds

    std::mutex stopLock_;
    std::condition_variable stopWake_;
    bool stop_ = false;

    // The enciphered document, made again whenever config.xml changes (modification time, size, file).
    std::mutex configLock_;
    QByteArray configCipher_;
    timespec configTime_{};
    long long configSize_ = -1;
    unsigned long long configInode_ = 0;

    std::unique_ptr<TRotatingFile> log_;
    std::unique_ptr<TRotatingFile> feedback_;
};
