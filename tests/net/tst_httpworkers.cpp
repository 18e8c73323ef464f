/*
 * Tests three HTTP workers against TCannedServer, a loopback server that answers each request path
 * with fixed bytes. THttpCreate::Create runs a fetch worker that passes the raw body to its
 * callback. TGetHttp follows redirects, keeps cookies and decodes text by the declared character
 * set. TCheckHost sets the service base URL from VORKA_SERVICE_URL. Each test starts a worker and
 * waits until TWorkerThread::RunningCount reaches zero before it checks the results.
 */
#include "net/TCheckHost.h"
#include "net/TGetHttp.h"
#include "net/THttpCreate.h"

#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <atomic>

namespace {

// A loopback server with canned replies, written byte for byte so that broken replies can be made too.
class TCannedServer : public QTcpServer {
public:
    TCannedServer()
    {
        // Port 0 lets the system pick a free port, which Url reads back.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several queued connections, so the loop drains them all.
            while (QTcpSocket* socket = nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
        });
    }
    QString Url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }
    QList<QByteArray> requests; // the request heads received

private:
    void Answer(QTcpSocket* socket)
    {
        // The head may arrive in pieces, so bytes gather per socket until the blank line that ends
        // it. A request body is never read.
        QByteArray& head = pending[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n"))
            return;
        requests.append(head);
        // The path is the second space-separated word of the request line, e.g. /moved from GET
        // /moved HTTP/1.0. value gives an empty array if there is no second word.
        const QByteArray path = head.split(' ').value(1);
        socket->write(Reply(path, head));
        pending.remove(socket);
        // Closing after each reply matches HTTP/1.0.
        socket->disconnectFromHost();
    }

    static QByteArray Reply(const QByteArray& path, const QByteArray& head)
    {
        auto reply = [](const QByteArray& status, const QByteArray& headers, const QByteArray& body) {
            // Every ordinary reply states its Content-Length, so a client can tell a full body
            // from a cut one.
            return "HTTP/1.0 " + status + "\r\n" + headers +
                   "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        if (path == "/notfound")
            return reply("404 Not Found", "Content-Type: text/html\r\n", "<html><body>gone</body></html>");
        if (path == "/moved")
            return reply("302 Found", "Location: /final\r\nSet-Cookie: seen=1\r\n", "<p>moved body</p>");
        if (path == "/final")
            return reply("200 OK", "Content-Type: text/plain; charset=utf-8\r\n",
                         head.contains("Cookie: seen=1") ? "最终 with cookie" : "最终");
        if (path == "/cut")
            return "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\nonly a part";
        if (path == "/gbk")
            return reply("200 OK", "Content-Type: text/plain; charset=GBK\r\n", "\xD6\xD0\xCE\xC4");
        return reply("200 OK", "", "plain body");
    }

    // Partly read heads, kept by socket and dropped once answered.
    QHash<QTcpSocket*, QByteArray> pending;
};

// Runs one fetch worker to its end and returns what its callback saw, with the number of calls.
struct TFetch {
    QByteArray body;
    int calls = 0;
};

TFetch Fetch(const QString& url)
{
    // The callback holds its own copies of these pointers, so its storage lives on even if the
    // wait times out and this frame returns. The mutex keeps the worker's write and this thread's
    // read apart.
    auto seen = std::make_shared<TFetch>();
    auto lock = std::make_shared<QMutex>();
    THttpCreate::Create(url, [seen, lock](QByteArray& SLRtn) {
        QMutexLocker locker(lock.get());
        seen->body = SLRtn;
        ++seen->calls;
    });
    // The worker ends on its own, so RunningCount reaching zero is the sign that it is done.
    if (!QTest::qWaitFor([] { return TWorkerThread::RunningCount() == 0; }, 30000))
        qWarning("the fetch worker did not end");
    QMutexLocker locker(lock.get());
    return *seen;
}

QString GetText(const QString& url)
{
    // The marker tells a callback that never ran from one that gave empty text.
    QString text = QStringLiteral("not called");
    auto* worker = new TGetHttp(url);
    worker->SetOnDone([&text](TWorkerThread* done) { text = static_cast<TGetHttp*>(done)->DataString(); });
    worker->Start();
    if (!QTest::qWaitFor([] { return TWorkerThread::RunningCount() == 0; }, 30000))
        qWarning("the text worker did not end");
    return text;
}

quint16 ClosedPort()
{
    // Binding port 0 and closing at once leaves a loopback port with nothing listening on it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

class TestHttpWorkers : public QObject {
    Q_OBJECT
private slots:
    void fetchPassesEveryBody_data();
    void fetchPassesEveryBody();
    void fetchSpeaksHttp10WithoutRedirects();
    void fetchWithoutCallbackIsHarmless();
    void textFollowsRedirectsWithCookies_data();
    void textFollowsRedirectsWithCookies();
    void endpointSetsBaseUrlOnce();

private:
    TCannedServer server;
};

void TestHttpWorkers::fetchPassesEveryBody_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("404 with an HTML body") << "/notfound" << QByteArray("<html><body>gone</body></html>");
    QTest::newRow("3xx: the redirect's own body") << "/moved" << QByteArray("<p>moved body</p>");
    QTest::newRow("200") << "/plain" << QByteArray("plain body");
    QTest::newRow("body cut off") << "/cut" << QByteArray();
    // For the empty and ftp rows, the test builds the URL itself.
    QTest::newRow("closed port") << "" << QByteArray();
    QTest::newRow("not http") << "ftp" << QByteArray();
}

void TestHttpWorkers::fetchPassesEveryBody()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QString url = server.Url(path);
    if (path.isEmpty())
        url = QStringLiteral("http://127.0.0.1:%1/config.txt").arg(ClosedPort());
    else if (path == "ftp")
        url = QStringLiteral("ftp://127.0.0.1:%1/config.txt").arg(server.serverPort());
    const TFetch fetch = Fetch(url);
    // The callback runs exactly once whatever happens. Status codes are not filtered, and a
    // cut-off body, a closed port or a non-http scheme all give an empty body.
    QCOMPARE(fetch.calls, 1);
    QCOMPARE(fetch.body, body);
}

void TestHttpWorkers::fetchSpeaksHttp10WithoutRedirects()
{
    server.requests.clear();
    Fetch(server.Url("/moved"));
    // A single request shows that the 302 was not followed, and the request line shows HTTP/1.0.
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(server.requests.first().startsWith("GET /moved HTTP/1.0\r\n"));
}

void TestHttpWorkers::fetchWithoutCallbackIsHarmless()
{
    server.requests.clear();
    // A null callback must neither stop the request nor leave the worker running.
    THttpCreate::Create(server.Url("/plain"), nullptr);
    QVERIFY(QTest::qWaitFor([] { return TWorkerThread::RunningCount() == 0; }, 30000));
    QCOMPARE(server.requests.size(), 1);
}

void TestHttpWorkers::textFollowsRedirectsWithCookies_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("text");
    QTest::newRow("redirect followed, cookie kept")
        << server.Url("/moved") << QStringLiteral("最终 with cookie");
    QTest::newRow("declared character set") << server.Url("/gbk") << QStringLiteral("中文");
    // Error statuses and failed transfers give empty text, whereas the fetch worker passes the 404
    // page on.
    QTest::newRow("error status") << server.Url("/notfound") << QString();
    QTest::newRow("cut off") << server.Url("/cut") << QString();
    QTest::newRow("closed port") << QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort()) << QString();
}

void TestHttpWorkers::textFollowsRedirectsWithCookies()
{
    QFETCH(QString, url);
    QFETCH(QString, text);
    QCOMPARE(GetText(url), text);
}

void TestHttpWorkers::endpointSetsBaseUrlOnce()
{
    qputenv("VORKA_SERVICE_URL", "http://127.0.0.1:1/site");
    QString seen = QStringLiteral("not called");
    auto* worker = new TCheckHost;
    worker->SetOnDone([&seen](TWorkerThread*) { seen = ServiceBaseUrl(); });
    // No base URL exists until a TCheckHost has run.
    QCOMPARE(ServiceBaseUrl(), QString());
    worker->Start();
    QVERIFY(QTest::qWaitFor([] { return TWorkerThread::RunningCount() == 0; }, 10000));
    // The variable's value gains a trailing slash.
    QCOMPARE(seen, QStringLiteral("http://127.0.0.1:1/site/"));
    qputenv("VORKA_SERVICE_URL", "http://127.0.0.1:2/");
    (new TCheckHost)->Start();
    QVERIFY(QTest::qWaitFor([] { return TWorkerThread::RunningCount() == 0; }, 10000));
    // A second run with a new value leaves the first base URL in place, so the URL is set once per
    // process.
    QCOMPARE(ServiceBaseUrl(), QStringLiteral("http://127.0.0.1:1/site/"));
}

QTEST_GUILESS_MAIN(TestHttpWorkers)
#include "tst_httpworkers.moc"
