/*
 * The constructor binds a listening socket and starts one server thread; the test thread then
 * fills and reads the reply and count tables under the shared mutex, while that thread handles one
 * connection at a time: it reads the request head, counts the path and writes one reply.
 * Destruction raises a flag, joins the thread and only then closes the listener.
 */
#pragma once

// A small HTTP server on 127.0.0.1 (a free port) for tests, answering on a thread of its own so it
// serves while the test waits on a child process. Fixed replies by path; unknown paths get a 404 page.
// It stops with the object.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

struct SiteReply {
    int status = 200;
    QByteArray body;
    qint64 announced = -1; // Content-Length sent; -1 = the body's size (a larger one cuts the reply short)
};

class LoopbackSite {
public:
    LoopbackSite()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Value-initialised, so sin_port is 0 and bind lets the system pick a free port, which
        // getsockname then reports.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, after listener_ and port_ are set, because Loop reads listener_ on the
        // other thread.
        thread_ = std::thread([this] { Loop(); });
    }
    ~LoopbackSite()
    {
        // The loop sees the flag within one 50 ms poll, so join returns soon even when no client
        // ever connects.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    // The base address, ending in "/".
    QString Url(const QString& path = QString()) const
    {
        return QStringLiteral("http://127.0.0.1:%1/").arg(port_) + path;
    }
    void Serve(const QString& path, const SiteReply& reply)
    {
        QMutexLocker lock(&mutex_);
        replies_.insert("/" + path.toUtf8(), reply);
    }
    // Forgets every reply and count.
    void Reset()
    {
        QMutexLocker lock(&mutex_);
        replies_.clear();
        counts_.clear();
    }
    int Requests(const QString& path)
    {
        QMutexLocker lock(&mutex_);
        return counts_.value("/" + path.toUtf8());
    }

private:
    void Loop()
    {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            // A timed wait rather than a blocking accept, so the stop flag is checked at least
            // every 50 ms.
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client >= 0) {
                Answer(client);
                ::close(client);
            }
        }
    }
    void Answer(int client)
    {
        QByteArray request;
        char buffer[4096];
        // Reads until the blank line that ends the head, or past 64 KiB; a request body is never
        // read. A client that stays silent for 2 s or closes early gets no reply.
        while (!request.contains("\r\n\r\n") && request.size() < 65536) {
            pollfd readable{client, POLLIN, 0};
            if (::poll(&readable, 1, 2000) <= 0)
                return;
            const ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0)
                return;
            request.append(buffer, got);
        }
        // The second space-separated word of the request line: "GET /a.xlsx HTTP/1.1" gives
        // "/a.xlsx", which matches the keys Serve stores with a leading slash. A query string
        // stays part of the key.
        const QByteArray path = request.split(' ').value(1);
        SiteReply reply{404, "<html><body>404 Not Found</body></html>"};
        {
            QMutexLocker lock(&mutex_);
            // Unknown paths are counted too, before the 404 default is chosen.
            ++counts_[path];
            reply = replies_.value(path, reply);
        }
        const QByteArray head =
            "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nConnection: close\r\nContent-Length: " +
            QByteArray::number(reply.announced < 0 ? reply.body.size() : reply.announced) + "\r\n\r\n";
        const QByteArray all = head + reply.body;
        // send may take only part of the buffer, so it loops until everything is sent;
        // MSG_NOSIGNAL keeps a closed client from raising SIGPIPE in the test.
        for (qsizetype sent = 0; sent < all.size();) {
            const ssize_t n = ::send(client, all.constData() + sent, size_t(all.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += n;
        }
    }

    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    QMutex mutex_;
    QHash<QByteArray, SiteReply> replies_;
    QHash<QByteArray, int> counts_;
};
