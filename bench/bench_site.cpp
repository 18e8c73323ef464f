// Load on the local service site: starts vorka-site on a free loopback port with a fresh site folder and
// drives it from one epoll thread (non-blocking connects, one request in flight per connection).
//
//   build/bench/bench_site [REQUESTS=100000] [CLIENTS=50]
//       CLIENTS kept-alive connections fetch soft/kwep/config.txt until REQUESTS are done (120 s at most):
//       requests per second, latency percentiles, the site's memory at every tenth of the run. A request
//       sent on a kept-alive connection that the site had closed meanwhile is sent again on a new one
//       and counted apart ("retried"); its latency runs from the first send.
//   build/bench/bench_site --slow N [REQUESTS=20000] [CLIENTS=50]
//       the same while N clients trickle a header at one byte a second, each reconnecting when the site
//       cuts it off, so N stay open throughout.
//   build/bench/bench_site --connects N
//       N one-shot connections opened at once, each asking once: how many were answered, the slowest.
//   build/bench/bench_site --flood HEADERS
//       one request with HEADERS header lines: the site's answer and its memory before, at the peak and
//       one second after.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// HTTP/1.1 connections stay open by default, so this request keeps the connection alive. kOneShot
// asks the site to close after answering. `sizeof - 1` drops the terminating null when the sizes
// are taken.
constexpr char kRequest[] = "GET /soft/kwep/config.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
constexpr char kOneShot[] =
    "GET /soft/kwep/config.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// Resident memory of the site process in KiB, read from the number after "VmRSS:" in its /proc
// status file. Gives -1 when the file cannot be opened or has no such line.
long ResidentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Starts a non-blocking connect; the socket, or -1.
int StartConnect(int port)
{
    // With SOCK_NONBLOCK, connect returns at once with EINPROGRESS. The finished connect is then
    // signalled as EPOLLOUT, and its outcome is read from SO_ERROR.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    const int one = 1;
    // TCP_NODELAY keeps the small requests from being held back while an earlier segment waits for
    // its acknowledgement.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Connecting waits for the connect to finish, Receiving waits for a reply, and Slow marks a
// trickling client, which keeps that state across reconnects.
enum class TState { Connecting, Receiving, Slow };

struct TClient {
    int fd = -1;
    TState state = TState::Connecting;
    const char* request = kRequest;
    size_t requestSize = sizeof kRequest - 1;
    Clock::time_point sent;     // first send of the request now in flight
    Clock::time_point nextByte; // slow clients: when the next byte goes
    // Trickling clients use this as a flag meaning their first line has gone. Open resets it to 0,
    // so a reconnected slow client starts again with that line.
    int served = 0;             // replies on this connection
    // Set while the request in flight has already been sent again on a new connection. It allows
    // only one such resend per request.
    bool retrying = false;
    std::string buffer;
    // Offset of the blank line ending the reply head, or npos until it has arrived; length is the
    // Content-Length parsed from that head.
    size_t headEnd = std::string::npos;
    size_t length = 0;
};

// Owns one epoll instance. Each registration carries a pointer to its TClient, so the client
// vectors must not grow or move while sockets are registered.
class TDriver {
public:
    explicit TDriver(int port) : iPort(port), iPoll(epoll_create1(0)) {}
    ~TDriver() { close(iPoll); }

    bool Open(TClient& client)
    {
        client.fd = StartConnect(iPort);
        if (client.fd < 0)
            return false;
        // Open keeps a client Slow, starts every other client over as Connecting, and clears what
        // was left of an earlier reply.
        client.state = client.state == TState::Slow ? TState::Slow : TState::Connecting;
        client.served = 0;
        client.buffer.clear();
        client.headEnd = std::string::npos;
        epoll_event event{};
        // A slow client never sends a whole request, so any input or hang-up on it means the site
        // has cut it off. An ordinary client waits for EPOLLOUT to learn that its connect has
        // finished.
        event.events = client.state == TState::Slow ? EPOLLIN | EPOLLRDHUP : EPOLLOUT | EPOLLIN;
        event.data.ptr = &client;
        epoll_ctl(iPoll, EPOLL_CTL_ADD, client.fd, &event);
        return true;
    }
    void Close(TClient& client)
    {
        if (client.fd >= 0)
            close(client.fd);
        client.fd = -1;
    }
    // Interest is switched to input only before sending, so the reply cannot arrive unwatched. The
    // result is true only when the whole request went out in one call; a short send counts as
    // failure.
    bool Send(TClient& client)
    {
        client.buffer.clear();
        client.headEnd = std::string::npos;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = &client;
        epoll_ctl(iPoll, EPOLL_CTL_MOD, client.fd, &event);
        client.state = TState::Receiving;
        return send(client.fd, client.request, client.requestSize, MSG_NOSIGNAL) ==
               ssize_t(client.requestSize);
    }
    // 1 when a whole 200 reply is in, 0 when more is to come, -1 on failure.
    static int Receive(TClient& client)
    {
        char chunk[16384];
        for (;;) {
            // Reads until EAGAIN. The parse state in headEnd and length carries over between
            // calls, so a reply may arrive over several events.
            const ssize_t got = recv(client.fd, chunk, sizeof chunk, 0);
            if (got < 0)
                return errno == EAGAIN ? 0 : -1;
            // End of stream before the reply is complete is a failure, even after part of it has
            // come in.
            if (got == 0)
                return -1;
            client.buffer.append(chunk, size_t(got));
            if (client.headEnd == std::string::npos) {
                client.headEnd = client.buffer.find("\r\n\r\n");
                if (client.headEnd == std::string::npos)
                    continue;
                const size_t at = client.buffer.find("Content-Length: ");
                // The reply must start "HTTP/1.1 200" and carry the exactly spelled header
                // "Content-Length: " inside its head. A match found only in the body is rejected
                // by the `at > headEnd` check.
                if (client.buffer.compare(0, 12, "HTTP/1.1 200") != 0 || at == std::string::npos ||
                    at > client.headEnd)
                    return -1;
                client.length = std::strtoul(client.buffer.c_str() + at + 16, nullptr, 10);
            }
            // Head ending at offset 100 with length 20 gives whole = 100 + 4 + 20 = 124. More
            // bytes than that can only be unexpected data, since one request is in flight, and
            // counts as failure.
            const size_t whole = client.headEnd + 4 + client.length;
            if (client.buffer.size() == whole)
                return 1;
            if (client.buffer.size() > whole)
                return -1;
        }
    }
    int Wait(epoll_event* events, int count, int ms) { return epoll_wait(iPoll, events, count, ms); }

private:
    int iPort;
    int iPoll;
};

// Counters for one run: latencies in milliseconds and memory samples in KiB; unfinished is worked
// out at the end.
struct TLoad {
    long done = 0, failed = 0, retried = 0, slowCuts = 0, unfinished = 0;
    std::vector<double> latencies;
    std::vector<long> memory;
    double seconds = 0;
};

// Needs sorted input and takes element floor(p·n), capped at n − 1. With n = 200, p = 0.99 gives
// index 198 and p = 0.5 gives index 100; an empty list gives 0.
double Percentile(const std::vector<double>& sorted, double p)
{
    return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
}

// Kept-alive load with `slow` trickling clients beside it.
TLoad RunLoad(int port, qint64 sitePid, long total, int clients, int slow)
{
    TDriver driver(port);
    TLoad load;
    load.latencies.reserve(size_t(total));
    std::vector<TClient> ordinary(static_cast<size_t>(clients));
    std::vector<TClient> trickling(static_cast<size_t>(slow));
    const Clock::time_point start = Clock::now();
    for (TClient& client : trickling) {
        client.state = TState::Slow;
        // nextByte = start makes each slow client send its first line on the first pass of the
        // loop.
        client.nextByte = start;
        driver.Open(client);
    }
    const Clock::time_point deadline = start + std::chrono::seconds(120);
    long issued = 0;
    // Memory is sampled whenever `done` reaches the next tenth. Total 100000 samples at 10000,
    // 20000 and so on; the max keeps the step at least 1 when total is below 10.
    long nextSample = std::max(1L, total / 10);
    int active = 0;
    for (TClient& client : ordinary) {
        // A client whose connect could not start stays idle and does not count as active. `issued`
        // counts requests given to a connection, even one still connecting.
        if (issued < total && driver.Open(client)) {
            client.sent = Clock::now();
            ++issued;
            ++active;
        }
    }
    std::vector<epoll_event> events(static_cast<size_t>(clients + slow + 1));
    while (active > 0 && Clock::now() < deadline) {
        // A short 50 ms wait while slow clients exist keeps their one-byte-a-second sends on time.
        const int ready = driver.Wait(events.data(), int(events.size()), slow > 0 ? 50 : 1000);
        // One timestamp serves every event of this batch, so the latencies here end at the moment
        // the wait returned.
        const Clock::time_point now = Clock::now();
        for (int i = 0; i < ready; ++i) {
            TClient& client = *static_cast<TClient*>(events[i].data.ptr);
            if (client.state == TState::Slow) { // the site cut it off: another takes its place
                driver.Close(client);
                ++load.slowCuts;
                driver.Open(client);
                continue;
            }
            if (client.state == TState::Connecting) {
                int error = 0;
                socklen_t size = sizeof error;
                getsockopt(client.fd, SOL_SOCKET, SO_ERROR, &error, &size);
                if (error == 0 && driver.Send(client))
                    continue;
                ++load.failed;
            } else {
                const int state = TDriver::Receive(client);
                if (state == 0)
                    continue;
                if (state > 0) {
                    // `sent` is not reset when a request is resent, so a retried request's latency
                    // runs from its first send.
                    load.latencies.push_back(Ms(now - client.sent));
                    ++load.done;
                    ++client.served;
                    client.retrying = false;
                    if (load.done >= nextSample) {
                        load.memory.push_back(ResidentKiB(sitePid));
                        nextSample += std::max(1L, total / 10);
                    }
                    if (issued < total) {
                        ++issued;
                        client.sent = Clock::now();
                        // A failed send here leads to the retry check below: Send has emptied the
                        // buffer and served is above 0.
                        if (driver.Send(client))
                            continue;
                    } else {
                        driver.Close(client);
                        --active;
                        continue;
                    }
                }
                // A kept-alive connection closed before any byte of the next reply: the site had
                // ended it (its keep-alive limit); the request goes again on a new connection once.
                if (client.served > 0 && client.buffer.empty() && !client.retrying) {
                    ++load.retried;
                    client.retrying = true;
                    driver.Close(client);
                    if (driver.Open(client))
                        continue;
                }
                ++load.failed;
            }
            // After a failure the connection is dropped, and a new one carries the next request if
            // any remain. The failed request itself is not issued again.
            driver.Close(client);
            client.retrying = false;
            if (issued < total && driver.Open(client)) {
                ++issued;
                client.sent = Clock::now();
                continue;
            }
            --active;
        }
        // Slow clients: a first line at once, then one byte a second for ever.
        for (TClient& client : trickling) {
            if (client.fd >= 0 && now >= client.nextByte) {
                const bool first = client.served == 0;
                // The first send gives the request line and the start of a header, and each later
                // send adds one byte. The head never ends, so only the site can end the
                // connection.
                const char* text = first ? "GET /soft/kwep/config.txt HTTP/1.1\r\nX-Slow: " : "s";
                // The result is ignored. MSG_NOSIGNAL keeps a send on a connection the site has
                // closed from raising SIGPIPE.
                send(client.fd, text, std::strlen(text), MSG_NOSIGNAL);
                client.served = 1;
                client.nextByte = now + std::chrono::seconds(1);
            }
        }
    }
    load.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (TClient& client : ordinary)
        driver.Close(client);
    for (TClient& client : trickling)
        driver.Close(client);
    // Counts requests never issued before the deadline as well as those still in flight when it
    // passed.
    load.unfinished = std::max(0L, total - load.done - load.failed);
    return load;
}

// Takes the load by value because the latencies are sorted here. Exit status 0 needs no failed and
// no unfinished request.
int ReportLoad(TLoad load, int clients, int slow, qint64 sitePid)
{
    std::sort(load.latencies.begin(), load.latencies.end());
    std::printf(
        "%ld requests (%ld failed, %ld unfinished after 120 s, %ld retried on a new connection) by %d "
        "clients",
        load.done, load.failed, load.unfinished, load.retried, clients);
    if (slow > 0)
        std::printf(" beside %d slow clients (cut off and replaced %ld times)", slow, load.slowCuts);
    std::printf(" in %.2f s: %.0f requests/s\n", load.seconds, double(load.done) / load.seconds);
    std::printf("latency ms: p50 %.2f  p90 %.2f  p99 %.2f  max %.2f\n", Percentile(load.latencies, 0.50),
                Percentile(load.latencies, 0.90), Percentile(load.latencies, 0.99),
                load.latencies.empty() ? 0.0 : load.latencies.back());
    std::printf("site memory (KiB) at each tenth:");
    for (const long kib : load.memory)
        std::printf(" %ld", kib);
    std::printf("\nsite memory at the end: %ld KiB\n", ResidentKiB(sitePid));
    return load.failed == 0 && load.unfinished == 0 ? 0 : 1;
}

// N connections at once, each asking once and waiting for the whole reply.
int RunConnects(int port, int count)
{
    TDriver driver(port);
    std::vector<TClient> all(static_cast<size_t>(count));
    const Clock::time_point start = Clock::now();
    // Every connect is started before the first wait, so all connections compete at once. A
    // connect that cannot start is never registered and is reported as "without an answer".
    for (TClient& client : all) {
        client.request = kOneShot;
        client.requestSize = sizeof kOneShot - 1;
        client.sent = start;
        driver.Open(client);
    }
    long answered = 0;
    long failed = 0;
    std::vector<double> times;
    std::vector<epoll_event> events(static_cast<size_t>(count));
    const Clock::time_point deadline = start + std::chrono::seconds(60);
    while (answered + failed < count && Clock::now() < deadline) {
        const int ready = driver.Wait(events.data(), int(events.size()), 1000);
        for (int i = 0; i < ready; ++i) {
            TClient& client = *static_cast<TClient*>(events[i].data.ptr);
            int state = -1;
            if (client.state == TState::Connecting) {
                int error = 0;
                socklen_t size = sizeof error;
                getsockopt(client.fd, SOL_SOCKET, SO_ERROR, &error, &size);
                state = error == 0 && driver.Send(client) ? 0 : -1;
            } else {
                state = TDriver::Receive(client);
            }
            if (state == 0)
                continue;
            if (state > 0) {
                ++answered;
                // Times run from the common start, not from each connection's own connect, so they
                // include any queueing at the site.
                times.push_back(Ms(Clock::now() - start));
            } else {
                ++failed;
            }
            driver.Close(client);
        }
    }
    for (TClient& client : all)
        driver.Close(client);
    std::sort(times.begin(), times.end());
    std::printf("%d connections opened at once: %ld answered, %ld failed, %ld without an answer after 60 s\n",
                count, answered, failed, count - answered - failed);
    std::printf("answered after ms: p50 %.1f  p99 %.1f  slowest %.1f\n", Percentile(times, 0.5),
                Percentile(times, 0.99), times.empty() ? 0.0 : times.back());
    // Success only when every connection got its whole reply.
    return answered == count ? 0 : 1;
}

// One request with `headers` header lines, written until the site answers or closes.
int RunFlood(int port, qint64 sitePid, long headers)
{
    const long before = ResidentKiB(sitePid);
    // A blocking socket: send waits until the site takes the bytes, up to the send timeout set
    // below.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 1;
    timeval timeout{5, 0};
    // With the 5 s send timeout, a site that stops reading without closing makes send fail. That
    // clears `open` and ends the writing.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::string block = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    long sentLines = 0;
    long long sentBytes = 0;
    long peak = before;
    bool open = true;
    while (open && sentLines < headers) {
        // Fills the block to at least 65536 bytes before each send. Names repeat after 100000
        // lines, e.g. "X-Header-7: v\r\n" is 15 bytes.
        for (; sentLines < headers && block.size() < 65536; ++sentLines)
            block += "X-Header-" + std::to_string(sentLines % 100000) + ": v\r\n";
        // The blank line that ends the head is added only after the last header line.
        if (sentLines == headers)
            block += "\r\n";
        for (size_t at = 0; open && at < block.size();) {
            const ssize_t n = send(fd, block.data() + at, block.size() - at, MSG_NOSIGNAL);
            open = n > 0;
            // Loops over partial sends; any result of 0 or less stops the writing.
            at += n > 0 ? size_t(n) : 0;
            sentBytes += n > 0 ? n : 0;
        }
        block.clear();
        peak = std::max(peak, ResidentKiB(sitePid));
    }
    char reply[256] = {};
    timeval wait{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // One read of at most 255 bytes, waiting up to 5 s. More than 12 bytes lets the first 12 be
    // shown as the status line.
    const ssize_t got = recv(fd, reply, sizeof reply - 1, 0);
    close(fd);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long after = ResidentKiB(sitePid);
    const std::string status = got > 12 ? std::string(reply, 12) : std::string("(closed, no reply)");
    std::printf("%ld header lines asked, %lld bytes taken before the site %s; answer: %s\n", headers,
                sentBytes, open ? "read them all" : "closed", status.c_str());
    std::printf("site memory KiB: before %ld, peak %ld, one second after %ld\n", before, peak, after);
    // Passes only when the site's memory one second later is below 40 MiB (40 × 1024 KiB).
    return after < 40 * 1024 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string mode = "load";
    long modeValue = 0;
    // A leading "--mode N" takes two arguments, and the rest are REQUESTS and CLIENTS. "--slow 10
    // 5000" gives mode slow, 10 slow clients, 5000 requests and the default 50 clients.
    if (!args.empty() && args[0].rfind("--", 0) == 0) {
        mode = args[0].substr(2);
        modeValue = args.size() > 1 ? std::atol(args[1].c_str()) : 0;
        args.erase(args.begin(), args.begin() + std::min<size_t>(2, args.size()));
    }
    const long total = !args.empty() ? std::atol(args[0].c_str()) : (mode == "slow" ? 20000 : 100000);
    const int clients = args.size() > 1 ? std::atoi(args[1].c_str()) : 50;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // Raises the soft limit on open files to the hard limit, so that many client sockets can be
    // open at once.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    QTemporaryDir root;
    QProcess site;
    // Port 0 lets the system choose a free port; the site's first output line tells which one.
    site.start(QStringLiteral(VORKA_BIN_DIR "/vorka-site"),
               {"--listen", "127.0.0.1:0", "--root", root.path()});
    if (!site.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench_site: vorka-site did not start\n");
        return 1;
    }
    const QByteArray line = site.readLine();
    const int port = line.mid(line.indexOf("127.0.0.1:") + 10).split('/').first().toInt();
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("machine: %u processors, load average %.2f %.2f %.2f\n", std::thread::hardware_concurrency(),
                load[0], load[1], load[2]);
    std::printf("site memory at start: %ld KiB\n", ResidentKiB(site.processId()));

    // Stays 2 when the mode is unknown.
    int result = 2;
    if (mode == "load")
        result = ReportLoad(RunLoad(port, site.processId(), total, clients, 0), clients, 0, site.processId());
    else if (mode == "slow")
        result = ReportLoad(RunLoad(port, site.processId(), total, clients, int(modeValue)), clients,
                            int(modeValue), site.processId());
    else if (mode == "connects")
        result = RunConnects(port, int(modeValue));
    else if (mode == "flood")
        result = RunFlood(port, site.processId(), modeValue);
    else
        std::fprintf(stderr, "bench_site: unknown mode --%s\n", mode.c_str());
    getloadavg(load, 3);
    std::printf("load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    // terminate sends SIGTERM; the site is given up to 10 s to exit.
    site.terminate();
    site.waitForFinished(10000);
    return result;
}
