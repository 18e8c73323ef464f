#include "TSiteServer.h"

#include "base/BuiltinSettings.h"
#include "net/Des.h"
#include "net/newdes.h"

#include <QDateTime>
#include <QFile>

#include <httplib.h>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr size_t kMaxFeedback = 16 * 1024;

std::string Page(const QString& title, const QString& body)
{
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title></head>\n"
                          "<body>\n<h1>%1</h1>\n%2\n</body></html>\n")
        .arg(title.toHtmlEscaped(), body)
        .toStdString();
}

void NotFound(httplib::Response& res)
{
    res.status = 404;
    res.set_content(Page(QStringLiteral("404 找不到页面"), QStringLiteral("<p>请求的内容不存在。</p>")),
                    kHtml);
}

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
    if (path.empty() || path.size() > 512 || path.find('\\') != std::string::npos ||
        path.find('\0') != std::string::npos)
        return false;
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

// Text for one log field: control characters escaped, cut to a readable length.
std::string LogField(const std::string& text)
{
    std::string out;
    for (const char c : text.substr(0, 300)) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return text.size() > 300 ? out + "..." : out;
}

std::string Escape(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out.toStdString();
}

} // namespace

TSiteServer::TSiteServer(const TSiteFolder& folder)
    : objFolder(folder), objServer(std::make_unique<httplib::Server>())
{
    char resolved[PATH_MAX];
    if (realpath(QFile::encodeName(objFolder.SoftDir()).constData(), resolved))
        sSoftRoot = resolved;
    logFile = std::fopen(QFile::encodeName(objFolder.LogFile()).constData(), "a");
    if (logFile)
        setvbuf(logFile, nullptr, _IOLBF, 0);
    // Every client keeps its own thread while its connection lives; fifty clients must not queue.
    objServer->new_task_queue = [] { return new httplib::ThreadPool(64); };
    objServer->set_keep_alive_max_count(10000);
    objServer->set_tcp_nodelay(true);  // headers and body go out in separate writes: no 40 ms wait between
    objServer->set_payload_max_length(kMaxFeedback * 4);
    Route();
}

TSiteServer::~TSiteServer()
{
    if (logFile)
        std::fclose(logFile);
}

int TSiteServer::Bind(const std::string& host, int port)
{
    if (port == 0)
        return objServer->bind_to_any_port(host);
    return objServer->bind_to_port(host, port) ? port : -1;
}

bool TSiteServer::Run()
{
    return objServer->listen_after_bind();
}

void TSiteServer::Stop()
{
    objServer->stop();
}

void TSiteServer::Route()
{
    objServer->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.target.size() > MaxTarget) {
            res.status = 414;
            res.set_content(Page(QStringLiteral("414 地址太长"), {}), kHtml);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.path.find("..") != std::string::npos || req.path.find('\\') != std::string::npos ||
            req.path.find('\0') != std::string::npos || req.path.empty() || req.path[0] != '/') {
            res.status = 400;
            res.set_content(Page(QStringLiteral("400 请求无效"), {}), kHtml);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    objServer->Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Page(QStringLiteral("vorka 服务站点"), QStringLiteral("<p>本地服务正在运行。</p>")),
                        kHtml);
    });
    objServer->Get("/soft/kwep/config.txt",
                   [this](const httplib::Request&, httplib::Response& res) { ServeConfig(res); });
    objServer->Get(R"(/soft/(.+))",
                   [this](const httplib::Request& req, httplib::Response& res) { ServeSoft(req, res); });
    objServer->Get("/http.aspx",
                   [this](const httplib::Request& req, httplib::Response& res) { ServeAction(req, res); });
    objServer->Post("/http.aspx",
                    [this](const httplib::Request& req, httplib::Response& res) { ServeAction(req, res); });
    objServer->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) {
            const QString title =
                QStringLiteral("%1 %2")
                    .arg(res.status)
                    .arg(res.status == 404 ? QStringLiteral("找不到页面") : QStringLiteral("请求无效"));
            res.set_content(Page(title, {}), kHtml);
        }
    });
    objServer->set_logger(
        [this](const httplib::Request& req, const httplib::Response& res) { Log(req, res); });
}

void TSiteServer::ServeConfig(httplib::Response& res)
{
    const QByteArray path = QFile::encodeName(objFolder.ConfigXml());
    struct stat info;
    if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        NotFound(res);
        return;
    }
    std::lock_guard<std::mutex> lock(configLock);
    const bool same = info.st_mtim.tv_sec == configTime.tv_sec &&
                      info.st_mtim.tv_nsec == configTime.tv_nsec && info.st_size == configSize &&
                      info.st_ino == configInode;
    if (!same) {
        QFile file(objFolder.ConfigXml());
        if (!file.open(QIODevice::ReadOnly)) {
            NotFound(res);
            return;
        }
        configCipher =
            newdes::EncipherStream(file.readAll(), BuiltinSettings::Value(Builtin::ConfigKey).toUtf8());
        configTime = info.st_mtim;
        configSize = info.st_size;
        configInode = info.st_ino;
    }
    res.set_content(configCipher.constData(), size_t(configCipher.size()), "application/octet-stream");
}

void TSiteServer::ServeSoft(const httplib::Request& req, httplib::Response& res)
{
    const std::string relative = req.matches[1];
    if (!IsPlainPath(relative)) {
        res.status = 400;
        res.set_content(Page(QStringLiteral("400 请求无效"), {}), kHtml);
        return;
    }
    // The file, with every link resolved, must still lie below soft/.
    char resolved[PATH_MAX];
    const std::string wanted = sSoftRoot + "/" + relative;
    struct stat info;
    if (sSoftRoot.empty() || !realpath(wanted.c_str(), resolved) ||
        std::string(resolved).rfind(sSoftRoot + "/", 0) != 0 || ::stat(resolved, &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        NotFound(res);
        return;
    }
    QFile file(QFile::decodeName(resolved));
    if (!file.open(QIODevice::ReadOnly)) {
        NotFound(res);
        return;
    }
    const QByteArray content = file.readAll();
    const bool zip = relative.size() > 4 && relative.compare(relative.size() - 4, 4, ".zip") == 0;
    res.set_content(content.constData(), size_t(content.size()),
                    zip ? "application/zip" : "application/octet-stream");
}

void TSiteServer::ServeAction(const httplib::Request& req, httplib::Response& res)
{
    const QString action = QString::fromStdString(req.get_param_value("action")).toLower();
    if (action == QLatin1String("contact") && req.method == "GET")
        ServeContact(req, res);
    else if (action == QLatin1String("opinion"))
        ServeOpinion(req, res);
    else
        NotFound(res);
}

void TSiteServer::ServeContact(const httplib::Request& req, httplib::Response& res)
{
    QFile file(objFolder.ContactsFile());
    const QMap<QString, QByteArray> contacts = file.open(QIODevice::ReadOnly)
                                                   ? TSiteFolder::ParseContacts(file.readAll())
                                                   : QMap<QString, QByteArray>();
    const auto it = contacts.constFind(QString::fromStdString(req.get_param_value("user")));
    if (it == contacts.cend()) {
        NotFound(res);
        return;
    }
    res.set_content(it->constData(), size_t(it->size()), "text/plain; charset=utf-8");
}

void TSiteServer::ServeOpinion(const httplib::Request& req, httplib::Response& res)
{
    const std::string u = req.get_param_value("u");
    if (!IsHex(u)) {
        res.status = 400;
        res.set_content(Page(QStringLiteral("400 请求无效"), QStringLiteral("<p>链接参数不正确。</p>")),
                        kHtml);
        return;
    }
    if (req.method == "POST") {
        const std::string text = req.get_param_value("text");
        if (text.empty() || text.size() > kMaxFeedback) {
            res.status = 400;
            res.set_content(
                Page(QStringLiteral("400 请求无效"), QStringLiteral("<p>建议不能为空，也不能太长。</p>")),
                kHtml);
            return;
        }
        QString plain;
        try {
            plain = QString::fromUtf8(Des::DecipherFromHex(
                QString::fromStdString(u), BuiltinSettings::Value(Builtin::FeedbackKey).toUtf8()));
        } catch (const EDesError&) {
        }
        const std::string line = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString() + "\t" + u +
                                 "\t" + Escape(plain) + "\t" + Escape(QString::fromStdString(text)) + "\n";
        {
            std::lock_guard<std::mutex> lock(feedbackLock);
            QFile file(objFolder.FeedbackFile());
            if (!file.open(QIODevice::Append) ||
                file.write(line.data(), qint64(line.size())) != qint64(line.size())) {
                res.status = 500;
                res.set_content(Page(QStringLiteral("500 保存失败"), QStringLiteral("<p>请稍后再试。</p>")),
                                kHtml);
                return;
            }
        }
        res.set_content(Page(QStringLiteral("谢谢您的建议"), QStringLiteral("<p>您的建议已收到。</p>")),
                        kHtml);
        return;
    }
    const QString form =
        QStringLiteral(
            "<form method=\"post\" action=\"http.aspx?action=Opinion&amp;u=%1\">\n"
            "<p><textarea name=\"text\" rows=\"8\" cols=\"60\" maxlength=\"4000\"></textarea></p>\n"
            "<p><button type=\"submit\">提交</button></p>\n</form>")
            .arg(QString::fromStdString(u));
    res.set_content(Page(QStringLiteral("优化建议"), form), kHtml);
}

void TSiteServer::Log(const httplib::Request& req, const httplib::Response& res)
{
    if (!logFile)
        return;
    const std::string time = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
    std::lock_guard<std::mutex> lock(logLock);
    std::fprintf(logFile, "%s %s %s %s %d %zu\n", time.c_str(), LogField(req.remote_addr).c_str(),
                 LogField(req.method).c_str(), LogField(req.target).c_str(), res.status, res.body.size());
}
