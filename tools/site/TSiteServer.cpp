/*
 * Serves the site over HTTP through libmicrohttpd, which runs on its own internal epoll thread,
 * while Run's thread cuts off slow clients and decides when to exit. The library calls the static
 * functions of TSiteCallbacks, and each one forwards to the server. Notify opens and closes one
 * TConnection per socket, and Begun creates one TRequest per request. Answer is called repeatedly
 * for that request until a reply is queued, and Completed then logs the request and frees it. The
 * connection set is shared between the library thread and Run under connectionLock_, the
 * enciphered config cache sits under configLock_, and Bind must succeed before Run does anything.
 */
#include "TSiteServer.h"

#include "TSiteText.h"

#include "base/BuiltinSettings.h"
#include "net/Des.h"
#include "net/newdes.h"

#include <QDateTime>
#include <QFile>

#include <microhttpd.h>

#include <arpa/inet.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// One per open socket, created in Opened and deleted in Closed. Completed resets since, so each
// kept-alive request's deadline counts from the end of the previous reply.
struct TSiteServer::TConnection {
    MHD_socket fd = MHD_INVALID_SOCKET;
    Clock::time_point since = Clock::now(); // start of the request now awaited
    bool bAnswered = false;                 // its reply is queued: the deadline no longer applies
    bool bCut = false;                      // closed for overstaying
    // Completed requests on this socket, which Send compares against the keep-alive limit.
    unsigned iRequests = 0;
};

// One per request, created in Begun, passed by the library to every Answer call, and deleted in
// Completed after logging.
struct TSiteServer::TRequest {
    std::string sTarget; // as the client wrote it
    std::string sMethod;
    std::string sPath; // decoded, without the query
    // Set on the first Answer call, when only the headers are in and the refusals are made.
    bool bStarted = false;
    bool bBodyTooLarge = false;
    std::string sBody;
    // Status and byte count for the log; they stay 0 until Send, and Completed fills the status
    // from the library when no reply was sent here.
    int iStatus = 0;
    size_t iBytes = 0;
};

namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";

// A status with no page of its own gets the generic title with its number.
std::string ErrorPage(int status)
{
    switch (status) {
    case 400:
        return SitePage(QStringLiteral("400 请求无效"), {});
    case 404:
        return SitePage(QStringLiteral("404 找不到页面"), QStringLiteral("<p>请求的内容不存在。</p>"));
    case 405:
        return SitePage(QStringLiteral("405 不支持的请求方式"), {});
    case 413:
        return SitePage(QStringLiteral("413 内容太长"), {});
    case 414:
        return SitePage(QStringLiteral("414 地址太长"), {});
    case 431:
        return SitePage(QStringLiteral("431 请求头太大"),
                        QStringLiteral("<p>请求头的行数或长度超过了限制。</p>"));
    default:
        return SitePage(QStringLiteral("%1 请求无效").arg(status), {});
    }
}

// Accepts 1 to 256 hex digits only, so nothing else reaches the deciphering in ServeOpinion.
bool IsHex(const std::string& text)
{
    if (text.empty() || text.size() > 256)
        return false;
    for (const char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// A path part that may be looked up below soft/: no "..", no hidden part, nothing but plain names.
bool IsPlainPath(const std::string& path)
{
    if (path.empty() || path.size() > 512 || path.find('\\') != std::string::npos)
        return false;
    // Each slash-separated part is checked in turn. An empty part (from "a//b" or a leading or
    // trailing slash) or one starting with a dot fails, so "a/../b" and ".x" are refused. Example:
    // "kwep/x.sig" checks "kwep", then "x.sig", and returns true.
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string part =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part[0] == '.')
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

bool EndsWith(const std::string& text, const char* end)
{
    const size_t n = std::strlen(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// Below soft/ only packages and signatures are public; whatever else lies there (the plain document,
// notes, anything a link points at) is not.
bool IsPublicName(const std::string& path)
{
    // With no slash, rfind gives npos, and npos + 1 wraps to 0, so a bare name is taken whole; the
    // same works on the absolute resolved path.
    const std::string name = path.substr(path.rfind('/') + 1);
    return !name.empty() && name[0] != '.' && (EndsWith(name, ".zip") || EndsWith(name, ".sig"));
}

// An absent key and an empty value both come back as an empty string.
std::string Value(MHD_Connection* c, MHD_ValueKind kind, const char* key)
{
    const char* value = MHD_lookup_connection_value(c, kind, key);
    return value ? value : std::string();
}

// Stays "-" when the library reports no address or the family is neither IPv4 nor IPv6.
std::string ClientAddress(MHD_Connection* c)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    char text[INET6_ADDRSTRLEN] = "-";
    if (info && info->client_addr) {
        if (info->client_addr->sa_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr, text,
                      sizeof text);
        else if (info->client_addr->sa_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(info->client_addr)->sin6_addr, text,
                      sizeof text);
    }
    return text;
}

// Milliseconds on Clock; the code only compares these values with one another, for lastActivity_.
long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(TSiteServer::Clock::now().time_since_epoch())
        .count();
}

} // namespace

// The C callbacks of the HTTP library, each handing over to the server object.
struct TSiteCallbacks {
    // A missing request context, or a failed Answer, returns MHD_NO, which makes the library end
    // the connection.
    static MHD_Result Answer(void* self, MHD_Connection* c, const char* url, const char* method, const char*,
                             const char* upload, size_t* uploadSize, void** requestContext)
    {
        auto* r = static_cast<TSiteServer::TRequest*>(*requestContext);
        return r && static_cast<TSiteServer*>(self)->Answer(c, url, method, upload, uploadSize, r) == MHD_YES
                   ? MHD_YES
                   : MHD_NO;
    }
    // Registered as the URI log callback, which the library calls first for each request; its
    // return value becomes *requestContext for the later calls.
    static void* Begun(void* self, const char* uri, MHD_Connection* c)
    {
        return static_cast<TSiteServer*>(self)->Begun(c, uri);
    }
    static void Completed(void* self, MHD_Connection* c, void** requestContext, MHD_RequestTerminationCode)
    {
        // The context is cleared after Completed deletes the request, so no later callback sees
        // freed memory.
        static_cast<TSiteServer*>(self)->Completed(c, static_cast<TSiteServer::TRequest*>(*requestContext));
        *requestContext = nullptr;
    }
    static void Notify(void* self, MHD_Connection* c, void** socketContext,
                       MHD_ConnectionNotificationCode code)
    {
        auto* server = static_cast<TSiteServer*>(self);
        // Any code other than STARTED is handled as a close.
        if (code == MHD_CONNECTION_NOTIFY_STARTED)
            server->Opened(c, socketContext);
        else
            server->Closed(socketContext);
    }
};

TSiteServer::TSiteServer(const TSiteFolder& folder, const TSiteLimits& limits)
    : folder_(folder), limits_(limits)
{
    char resolved[PATH_MAX];
    // softRoot_ stays empty when realpath fails, for example when soft/ is missing, and ServeSoft
    // then answers 404 to every file.
    if (realpath(QFile::encodeName(folder_.SoftDir()).constData(), resolved))
        softRoot_ = resolved;
    log_ = std::make_unique<TRotatingFile>(folder_.LogFile(), limits.iLogBytes, limits.iLogKeep);
    feedback_ = std::make_unique<TRotatingFile>(folder_.FeedbackFile(), limits.iLogBytes, limits.iLogKeep);
    lastActivity_ = NowMs();
}

TSiteServer::~TSiteServer()
{
    // After a normal Run, daemon_ is already null; stopping the daemon first ends its thread
    // before the remaining connection records are freed.
    if (daemon_)
        MHD_stop_daemon(daemon_);
    if (listener_ >= 0)
        ::close(listener_);
    for (TConnection* connection : connections_)
        delete connection;
}

// Returns the bound port, which matters when port is 0 and the system picks one. Returns -1 for a
// host that is not an IPv4 address, a socket, bind or listen failure, or a daemon that fails to
// start.
int TSiteServer::Bind(const std::string& host, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return -1;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The listen queue is the system's largest (the kernel caps the number at somaxconn): a burst of
    // connects waits there instead of being dropped into the client's SYN retry.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, INT_MAX) != 0)
        return -1;
    socklen_t length = sizeof address;
    // Reads back the port actually bound.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);

    // The library is given the socket already listening, so it neither binds nor listens itself;
    // the connection count, idle timeout and per-connection memory come from the limits.
    daemon_ = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_TURBO, 0, nullptr, nullptr, &TSiteCallbacks::Answer, this,
        MHD_OPTION_LISTEN_SOCKET, MHD_socket(listener_), MHD_OPTION_CONNECTION_LIMIT,
        unsigned(limits_.iMaxConnections), MHD_OPTION_CONNECTION_TIMEOUT, unsigned(limits_.iIdleSeconds),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(limits_.iConnectionMemory), MHD_OPTION_URI_LOG_CALLBACK,
        &TSiteCallbacks::Begun, this, MHD_OPTION_NOTIFY_COMPLETED, &TSiteCallbacks::Completed, this,
        MHD_OPTION_NOTIFY_CONNECTION, &TSiteCallbacks::Notify, this, MHD_OPTION_END);
    if (!daemon_)
        return -1;
    return ntohs(address.sin_port);
}

// Blocks until Stop is called, or until idleExitSeconds have passed since the last activity with
// no connection open; 0 or less turns the idle exit off. Returns false only when Bind never
// started the daemon.
bool TSiteServer::Run(int idleExitSeconds)
{
    if (!daemon_)
        return false;
    // The deadline is checked a few times within its own span, so an overstaying client goes within
    // about a quarter of it.
    const auto tick = std::chrono::milliseconds(std::max(50, limits_.iRequestSeconds * 250));
    std::unique_lock<std::mutex> lock(stopLock_);
    while (!stop_) {
        // Wakes on Stop's notify or after one tick; an early wakeup only runs the checks sooner.
        stopWake_.wait_for(lock, tick);
        CloseOverdue();
        if (idleExitSeconds > 0 && NowMs() - lastActivity_ >= idleExitSeconds * 1000LL) {
            std::lock_guard<std::mutex> guard(connectionLock_);
            // Both conditions must hold, so an idle process with a client still connected keeps
            // running.
            if (connections_.empty())
                break;
        }
    }
    // The stop lock is released before the daemon stops, so a Stop call made meanwhile does not
    // block on it.
    lock.unlock();
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    return true;
}

void TSiteServer::Stop()
{
    // The flag is set under the same lock Run tests it with, so Run cannot miss the wakeup between
    // its test and its wait.
    std::lock_guard<std::mutex> lock(stopLock_);
    stop_ = true;
    stopWake_.notify_all();
}

// Connections whose request has not arrived whole in time are cut off: shutting the socket down makes
// the serving thread see its end and close it there. The connection stays in the set (so its socket
// stays open and cannot be another's) until the serving thread reports it closed.
void TSiteServer::CloseOverdue()
{
    const Clock::time_point now = Clock::now();
    const auto limit = std::chrono::seconds(limits_.iRequestSeconds);
    std::lock_guard<std::mutex> lock(connectionLock_);
    for (TConnection* connection : connections_) {
        // A connection with bAnswered set is sending its reply, and the library's idle timeout
        // covers it. bCut keeps the shutdown from repeating on every tick. Example: with
        // iRequestSeconds 10, a client that sent half a header at t=0 is shut down on the first
        // tick after 10 s.
        if (!connection->bAnswered && !connection->bCut && now - connection->since > limit) {
            connection->bCut = true;
            ::shutdown(connection->fd, SHUT_RDWR);
        }
    }
}

void TSiteServer::Opened(MHD_Connection* c, void** socketContext)
{
    // Runs on the library thread for each accepted socket. The record becomes the socket context
    // that Send and Completed look up, and stays invalid-fd when the library reports no
    // descriptor.
    auto* connection = new TConnection;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    connection->fd = info ? info->connect_fd : MHD_INVALID_SOCKET;
    const int one = 1;
    // Disabling Nagle's algorithm sends small replies at once instead of holding them back to
    // coalesce.
    setsockopt(connection->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    *socketContext = connection;
    lastActivity_ = NowMs();
    std::lock_guard<std::mutex> lock(connectionLock_);
    connections_.insert(connection);
}

void TSiteServer::Closed(void** socketContext)
{
    auto* connection = static_cast<TConnection*>(*socketContext);
    // A context that is already null is ignored.
    if (!connection)
        return;
    {
        std::lock_guard<std::mutex> lock(connectionLock_);
        // The record leaves the set under the lock before it is deleted, so CloseOverdue never
        // touches freed memory.
        connections_.erase(connection);
    }
    delete connection;
    *socketContext = nullptr;
    lastActivity_ = NowMs();
}

TSiteServer::TRequest* TSiteServer::Begun(MHD_Connection*, const char* uri)
{
    auto* r = new TRequest;
    // The raw target, query included, is kept for the length check and the log; Answer receives
    // the decoded path separately.
    r->sTarget = uri ? uri : "";
    lastActivity_ = NowMs();
    return r;
}

// Runs after each request ends, whether it was answered or failed. It restarts the deadline for
// the next request on the same connection, counts this request, and then logs it.
void TSiteServer::Completed(MHD_Connection* c, TRequest* r)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (info && info->socket_context) {
        auto* connection = static_cast<TConnection*>(info->socket_context);
        std::lock_guard<std::mutex> lock(connectionLock_);
        connection->since = Clock::now();
        connection->bAnswered = false;
        ++connection->iRequests;
    }
    if (r) {
        if (r->iStatus == 0) {
            // A reply the library made itself (a header too large, a malformed request).
            const MHD_ConnectionInfo* status = MHD_get_connection_info(c, MHD_CONNECTION_INFO_HTTP_STATUS);
            // Stays 0 when the library reports no status either.
            r->iStatus = status ? int(status->http_status) : 0;
        }
        Log(c, *r);
        delete r;
    }
    lastActivity_ = NowMs();
}

// Takes over response and destroys it after queuing, since the library keeps its own reference
// while sending; a null response yields MHD_NO.
int TSiteServer::Send(MHD_Connection* c, TRequest* r, int status, MHD_Response* response, size_t size)
{
    if (!response)
        return MHD_NO;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (info && info->socket_context) {
        auto* connection = static_cast<TConnection*>(info->socket_context);
        std::lock_guard<std::mutex> lock(connectionLock_);
        connection->bAnswered = true;
        // iRequests counts completed requests. With a limit of 10000, the reply to request 10000
        // (iRequests 9999, since 9999 + 1 >= 10000) carries Connection: close.
        if (connection->iRequests + 1 >= limits_.iKeepAliveRequests)
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    }
    r->iStatus = status;
    r->iBytes = size;
    const MHD_Result queued = MHD_queue_response(c, unsigned(status), response);
    MHD_destroy_response(response);
    return queued;
}

int TSiteServer::Reply(MHD_Connection* c, TRequest* r, int status, const std::string& body, const char* type)
{
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    return Send(c, r, status, response, body.size());
}

// The library calls this at least twice per request. The first call carries the headers only, and
// the refusals happen there. Later calls carry one body chunk each, and a final call with
// uploadSize 0 builds the reply.
int TSiteServer::Answer(MHD_Connection* c, const char* url, const char* method, const char* upload,
                        size_t* uploadSize, TRequest* r)
{
    if (!r->bStarted) {
        r->bStarted = true;
        r->sMethod = method;
        // The checks run in this order, which picks the status when several apply: 431, then 414,
        // then 405, then 400.
        if (MHD_get_connection_values(c, MHD_HEADER_KIND, nullptr, nullptr) > limits_.iMaxHeaders)
            return Reply(c, r, 431, ErrorPage(431), kHtml);
        if (r->sTarget.size() > MaxTarget)
            return Reply(c, r, 414, ErrorPage(414), kHtml);
        const bool post = r->sMethod == MHD_HTTP_METHOD_POST;
        if (!post && r->sMethod != MHD_HTTP_METHOD_GET && r->sMethod != MHD_HTTP_METHOD_HEAD)
            return Reply(c, r, 405, ErrorPage(405), kHtml);
        // url is the library's decoded path without the query; the checks below use it, except
        // "%00", which is sought in the raw target.
        const std::string path = url ? url : "";
        // "%00" would end the decoded path early and make it look like another one.
        std::string lower = r->sTarget;
        for (char& ch : lower)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        if (path.empty() || path[0] != '/' || path.find("..") != std::string::npos ||
            path.find('\\') != std::string::npos || lower.find("%00") != std::string::npos)
            return Reply(c, r, 400, ErrorPage(400), kHtml);
        // A reply queued now, before the request's end, would close the connection: refusals only.
        // Only the feedback form takes a body, and only so much of it.
        r->sPath = path;
        const std::string announced = Value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        // Any Content-Length other than empty or "0", or any Transfer-Encoding header, counts as a
        // body.
        const bool body = (!announced.empty() && announced != "0") ||
                          MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
        if (!post)
            return body ? Reply(c, r, 413, ErrorPage(413), kHtml) : MHD_YES;
        if (path != "/http.aspx" ||
            QString::fromStdString(Value(c, MHD_GET_ARGUMENT_KIND, "action")).toLower() !=
                QLatin1String("opinion"))
            return Reply(c, r, 404, ErrorPage(404), kHtml);
        // An announced length is refused at once. A chunked body announces none and is limited
        // below as it arrives.
        if (!announced.empty() && std::strtoull(announced.c_str(), nullptr, 10) > limits_.iMaxFeedbackBody)
            return Reply(c, r, 413, FeedbackTooLongPage(QString(), -1).toStdString(), kHtml);
        return MHD_YES;
    }
    if (*uploadSize > 0) {
        // Chunks past the limit are dropped and only flagged, so ServeOpinion can answer 413 at
        // the end. Each chunk is still marked consumed so the library keeps reading. Example: with
        // a limit of 65536 and 60000 bytes held, a 10000-byte chunk sets the flag and the body
        // stays at 60000.
        if (r->sBody.size() + *uploadSize > limits_.iMaxFeedbackBody)
            r->bBodyTooLarge = true;
        else
            r->sBody.append(upload, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    // A POST reaching here is the feedback form, since every other POST was refused on the first
    // call.
    return r->sMethod == MHD_HTTP_METHOD_POST ? ServeOpinion(c, r) : Route(c, r, r->sPath);
}

int TSiteServer::Route(MHD_Connection* c, TRequest* r, const std::string& path)
{
    if (path == "/")
        return Reply(c, r, 200,
                     SitePage(QStringLiteral("vorka 服务站点"), QStringLiteral("<p>本地服务正在运行。</p>")),
                     kHtml);
    // The document is matched before the general soft/ prefix because it has its own rules in
    // ServeConfig.
    if (path == "/soft/kwep/config.txt")
        return ServeConfig(c, r);
    if (path.rfind("/soft/", 0) == 0)
        return ServeSoft(c, r, path.substr(6));
    if (path == "/http.aspx")
        return ServeAction(c, r);
    return Reply(c, r, 404, ErrorPage(404), kHtml);
}

// The published config.txt when it is at least as new as config.xml (so a signature published beside it
// still matches); otherwise config.xml enciphered here, so a document edited by hand is served at once.
int TSiteServer::ServeConfig(MHD_Connection* c, TRequest* r)
{
    const QByteArray xmlPath = QFile::encodeName(folder_.ConfigXml());
    const QByteArray txtPath = QFile::encodeName(folder_.ConfigTxt());
    struct stat xml;
    struct stat txt;
    const bool haveXml = ::stat(xmlPath.constData(), &xml) == 0 && S_ISREG(xml.st_mode);
    const bool haveTxt = ::stat(txtPath.constData(), &txt) == 0 && S_ISREG(txt.st_mode);
    // Compares modification times down to the nanosecond.
    const auto newer = [](const timespec& a, const timespec& b) {
        return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
    };
    // Equal times count as not newer, so the published config.txt wins a tie with config.xml.
    if (haveTxt && (!haveXml || !newer(xml.st_mtim, txt.st_mtim)))
        return ServeSoft(c, r, "kwep/config.txt");
    if (!haveXml)
        return Reply(c, r, 404, ErrorPage(404), kHtml);
    QByteArray cipher;
    {
        std::lock_guard<std::mutex> lock(configLock_);
        // The cache is reused while config.xml keeps its time, size and inode; a file replaced by
        // rename gets a new inode even when time and size match.
        const bool same = xml.st_mtim.tv_sec == configTime_.tv_sec &&
                          xml.st_mtim.tv_nsec == configTime_.tv_nsec && xml.st_size == configSize_ &&
                          xml.st_ino == configInode_;
        if (!same) {
            QFile file(folder_.ConfigXml());
            if (!file.open(QIODevice::ReadOnly))
                return Reply(c, r, 404, ErrorPage(404), kHtml);
            configCipher_ =
                newdes::EncipherStream(file.readAll(), BuiltinSettings::Value(Builtin::ConfigKey).toUtf8());
            configTime_ = xml.st_mtim;
            configSize_ = xml.st_size;
            configInode_ = xml.st_ino;
        }
        // Copied under the lock, so a concurrent rebuild cannot change it while the reply is made.
        cipher = configCipher_;
    }
    return Reply(c, r, 200, cipher.toStdString(), "application/octet-stream");
}

int TSiteServer::ServeSoft(MHD_Connection* c, TRequest* r, const std::string& relative)
{
    if (!IsPlainPath(relative))
        return Reply(c, r, 400, ErrorPage(400), kHtml);
    // The file, with every link resolved, must still lie below soft/ and still be a public one.
    char resolved[PATH_MAX];
    const std::string wanted = softRoot_ + "/" + relative;
    const bool document = relative == "kwep/config.txt";
    // The public-name test runs on both the requested name and the resolved target, so a link
    // named x.zip that points at another kind of file is refused. The resolved path must start
    // with softRoot_ plus a slash, so a sibling directory named like soft2 does not pass.
    if (softRoot_.empty() || (!document && !IsPublicName(relative)) || !realpath(wanted.c_str(), resolved) ||
        std::string(resolved).rfind(softRoot_ + "/", 0) != 0 ||
        (document ? std::string(resolved) != softRoot_ + "/kwep/config.txt" : !IsPublicName(resolved)))
        return Reply(c, r, 404, ErrorPage(404), kHtml);
    const int fd = ::open(resolved, O_RDONLY | O_CLOEXEC);
    struct stat info;
    // fstat on the open descriptor confirms a regular file, checking the very file that will be
    // sent.
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return Reply(c, r, 404, ErrorPage(404), kHtml);
    }
    MHD_Response* response = MHD_create_response_from_fd(uint64_t(info.st_size), fd); // owns fd now
    // On failure the descriptor was not taken over, so it is closed here.
    if (!response) {
        ::close(fd);
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                            EndsWith(relative, ".zip") ? "application/zip" : "application/octet-stream");
    return Send(c, r, 200, response, size_t(info.st_size));
}

int TSiteServer::ServeAction(MHD_Connection* c, TRequest* r)
{
    // Actions match regardless of case.
    const QString action = QString::fromStdString(Value(c, MHD_GET_ARGUMENT_KIND, "action")).toLower();
    if (action == QLatin1String("contact"))
        return ServeContact(c, r);
    if (action == QLatin1String("opinion"))
        return ServeOpinion(c, r);
    return Reply(c, r, 404, ErrorPage(404), kHtml);
}

int TSiteServer::ServeContact(MHD_Connection* c, TRequest* r)
{
    // The contacts file is read on every request, so edits take effect without a restart; a
    // missing file answers 404 for every user.
    QFile file(folder_.ContactsFile());
    const QMap<QString, QByteArray> contacts = file.open(QIODevice::ReadOnly)
                                                   ? TSiteFolder::ParseContacts(file.readAll())
                                                   : QMap<QString, QByteArray>();
    const auto it = contacts.constFind(QString::fromStdString(Value(c, MHD_GET_ARGUMENT_KIND, "user")));
    if (it == contacts.cend())
        return Reply(c, r, 404, ErrorPage(404), kHtml);
    return Reply(c, r, 200, it->toStdString(), "text/plain; charset=utf-8");
}

int TSiteServer::ServeOpinion(MHD_Connection* c, TRequest* r)
{
    const std::string u = Value(c, MHD_GET_ARGUMENT_KIND, "u");
    if (!IsHex(u))
        return Reply(c, r, 400,
                     SitePage(QStringLiteral("400 请求无效"), QStringLiteral("<p>链接参数不正确。</p>")),
                     kHtml);
    // A GET shows the form for token u; only a POST stores feedback.
    if (r->sMethod != MHD_HTTP_METHOD_POST)
        return Reply(c, r, 200, FeedbackFormPage(QString::fromStdString(u)).toStdString(), kHtml);
    if (r->bBodyTooLarge)
        return Reply(c, r, 413, FeedbackTooLongPage(QString(), -1).toStdString(), kHtml);
    QString text = FormValue(QByteArray::fromStdString(r->sBody), "text");
    // Line breaks are normalized before the length check, so each counts as one character against
    // MaxFeedbackChars.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.isEmpty())
        return Reply(c, r, 400,
                     SitePage(QStringLiteral("400 请求无效"), QStringLiteral("<p>建议不能为空。</p>")),
                     kHtml);
    if (text.size() > MaxFeedbackChars)
        return Reply(c, r, 413,
                     FeedbackTooLongPage(text, int(text.size()), QString::fromStdString(u)).toStdString(),
                     kHtml);
    QString plain;
    // A token that does not decipher leaves plain empty, and the feedback is still saved with the
    // raw token.
    try {
        plain = QString::fromUtf8(Des::DecipherFromHex(
            QString::fromStdString(u), BuiltinSettings::Value(Builtin::FeedbackKey).toUtf8()));
    } catch (const EDesError&) {
    }
    // One tab-separated line holding time, token, deciphered token and text, with the two
    // free-text fields passed through EscapeLine.
    const std::string line = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString() + "\t" + u +
                             "\t" + EscapeLine(plain) + "\t" + EscapeLine(text) + "\n";
    if (!feedback_->Append(line))
        return Reply(c, r, 500,
                     SitePage(QStringLiteral("500 保存失败"), QStringLiteral("<p>请稍后再试。</p>")), kHtml);
    return Reply(c, r, 200,
                 SitePage(QStringLiteral("谢谢您的建议"), QStringLiteral("<p>您的建议已收到。</p>")), kHtml);
}

void TSiteServer::Log(MHD_Connection* c, const TRequest& r)
{
    const std::string time = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
    // The method is "-" when the request ended before Answer ran, as with a reply the library made
    // itself.
    const std::string method = r.sMethod.empty() ? "-" : r.sMethod;
    log_->Append(time + " " + LogField(ClientAddress(c)) + " " + LogField(method) + " " +
                 LogField(r.sTarget) + " " + std::to_string(r.iStatus) + " " + std::to_string(r.iBytes) +
                 "\n");
}
