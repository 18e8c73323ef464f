// Load on the local service site: starts vorka-site on a free loopback port with a fresh site folder,
// then CLIENTS clients, each on one kept-alive connection with one request in flight, fetch
// soft/kwep/config.txt until REQUESTS requests are done (or 120 s have passed). Prints requests per
// second, latency percentiles and the site's resident memory at every tenth of the run (flat memory =
// no growth per request).
//
//   build/bench/bench_site [REQUESTS=100000] [CLIENTS=50]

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
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kRequest[] = "GET /soft/kwep/config.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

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

// One client: a kept-alive connection with one request in flight at a time.
struct TClient {
    int fd = -1;
    Clock::time_point sent;
    std::string buffer;
    size_t headEnd = std::string::npos;
    size_t length = 0;
};

bool Connect(TClient& client, int port, int poll)
{
    client.fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(client.fd);
        client.fd = -1;
        return false;
    }
    const int one = 1;
    setsockopt(client.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fcntl(client.fd, F_SETFL, fcntl(client.fd, F_GETFL) | O_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = &client;
    epoll_ctl(poll, EPOLL_CTL_ADD, client.fd, &event);
    return true;
}

bool Send(TClient& client)
{
    client.buffer.clear();
    client.headEnd = std::string::npos;
    client.sent = Clock::now();
    return send(client.fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == ssize_t(sizeof kRequest - 1);
}

// Reads what has arrived: 1 when a whole 200 reply is in, 0 when more is to come, -1 on failure.
int Receive(TClient& client)
{
    char chunk[8192];
    const ssize_t got = recv(client.fd, chunk, sizeof chunk, 0);
    if (got <= 0)
        return got < 0 && errno == EAGAIN ? 0 : -1;
    client.buffer.append(chunk, size_t(got));
    if (client.headEnd == std::string::npos) {
        client.headEnd = client.buffer.find("\r\n\r\n");
        if (client.headEnd == std::string::npos)
            return 0;
        const size_t at = client.buffer.find("Content-Length: ");
        if (client.buffer.compare(0, 12, "HTTP/1.1 200") != 0 || at == std::string::npos ||
            at > client.headEnd)
            return -1;
        client.length = std::strtoul(client.buffer.c_str() + at + 16, nullptr, 10);
    }
    const size_t whole = client.headEnd + 4 + client.length;
    if (client.buffer.size() < whole)
        return 0;
    return client.buffer.size() == whole ? 1 : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const long total = argc > 1 ? std::atol(argv[1]) : 100000;
    const int clients = argc > 2 ? std::atoi(argv[2]) : 50;
    QTemporaryDir root;
    QProcess site;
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

    // One thread drives every client through epoll, as a load generator should: the clients' own
    // scheduling is not what is measured.
    long issued = 0;
    long failed = 0;
    long done = 0;
    long nextSample = std::max(1L, total / 10);
    std::vector<double> latencies;
    latencies.reserve(size_t(total));
    std::vector<long> memory;
    const int poll = epoll_create1(0);
    std::vector<TClient> all(static_cast<size_t>(clients));
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::seconds(120);
    int active = 0;
    for (TClient& client : all) {
        if (issued < total && Connect(client, port, poll) && Send(client)) {
            ++issued;
            ++active;
        }
    }
    epoll_event events[64];
    while (active > 0 && Clock::now() < deadline) {
        const int ready = epoll_wait(poll, events, 64, 1000);
        for (int i = 0; i < ready; ++i) {
            TClient& client = *static_cast<TClient*>(events[i].data.ptr);
            const int state = Receive(client);
            if (state == 0)
                continue;
            if (state > 0) {
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - client.sent).count());
                ++done;
            } else {
                ++failed;
                close(client.fd);
                if (!Connect(client, port, poll)) {
                    --active;
                    continue;
                }
            }
            if (done >= nextSample) {
                memory.push_back(ResidentKiB(site.processId()));
                nextSample += std::max(1L, total / 10);
            }
            if (issued < total && Send(client)) {
                ++issued;
                continue;
            }
            close(client.fd);
            --active;
        }
    }
    close(poll);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        return latencies.empty()
                   ? 0.0
                   : latencies[std::min(latencies.size() - 1, size_t(p * double(latencies.size())))];
    };
    std::printf("%ld requests (%ld failed) by %d clients in %.2f s: %.0f requests/s\n", done, failed, clients,
                seconds, double(done) / seconds);
    std::printf("latency ms: p50 %.2f  p90 %.2f  p99 %.2f  max %.2f\n", percentile(0.50), percentile(0.90),
                percentile(0.99), latencies.empty() ? 0.0 : latencies.back());
    std::printf("site memory (KiB) at each tenth:");
    for (const long kib : memory)
        std::printf(" %ld", kib);
    std::printf("\n");
    site.terminate();
    site.waitForFinished(10000);
    return failed == 0 ? 0 : 1;
}
