#pragma once

// The local service site: serves the enciphered configuration document, contact replies, the feedback
// page and the packages of a site folder over HTTP, and logs one line per request.

#include "TSiteFolder.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

class TSiteServer {
public:
    explicit TSiteServer(const TSiteFolder& folder);
    ~TSiteServer();

    // Binds to host:port (port 0: any free port); the bound port, or -1 when it cannot bind.
    int Bind(const std::string& host, int port);
    // Serves until Stop() is called from another thread.
    bool Run();
    void Stop();

    static constexpr size_t MaxTarget = 2048; // longer request targets get 414

private:
    void Route();
    void ServeConfig(httplib::Response& res);
    void ServeSoft(const httplib::Request& req, httplib::Response& res);
    void ServeAction(const httplib::Request& req, httplib::Response& res);
    void ServeContact(const httplib::Request& req, httplib::Response& res);
    void ServeOpinion(const httplib::Request& req, httplib::Response& res);
    void Log(const httplib::Request& req, const httplib::Response& res);

    TSiteFolder objFolder;
    std::unique_ptr<httplib::Server> objServer;
    std::string sSoftRoot; // canonical path of soft/, for the containment check

    // The enciphered document, made again whenever config.xml changes (modification time, size, file).
    std::mutex configLock;
    QByteArray configCipher;
    timespec configTime{};
    long long configSize = -1;
    unsigned long long configInode = 0;

    std::mutex logLock;
    std::FILE* logFile = nullptr;
    std::mutex feedbackLock;
};
