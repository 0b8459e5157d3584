#include "core/Request.h"
#include "core/Request_p.h"

#include "core/Config.h"
#include "core/Global.h"
#include "core/LocalStorage.h"
#include "core/Localization.h"
#include "core/RequestFeedback.h"
#include "core/Log.h"
#include "core/ReplyWait_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

namespace {

const QString kNetworkAnomaly = QStringLiteral("Network anomaly");

Request::Timeouts g_timeouts;
QStringList g_downloadUrls;
QPointer<QNetworkAccessManager> g_client;
bool g_expiring = false;
// The application is ending: calls cut short say nothing to the user.
bool g_closing = false;

// The coroutines waiting on a reply of the shared client.
QList<ReplyWait *> g_waits;

// As the application ends, every coroutine waiting on a reply goes on at once, as a call
// that got no reply; the replies are left as they are. Calls starting later fail at once.
void endRunningCalls()
{
    g_closing = true;
    while (!g_waits.isEmpty())
        g_waits.takeFirst()->resume();
}

// Run as the application object goes, while it is still there: the client goes with its
// network thread, which ends the requests still running and frees what they hold. Once
// the application object is gone that thread no longer does so, and an aborted request
// (whose abort the thread never runs) stays behind even before then.
void endClient()
{
    endRunningCalls();
    if (g_client)
        delete g_client->parent();
}

// Holds the HTTP client for the application.
class ClientOwner : public QObject
{
public:
    using QObject::QObject;
    ~ClientOwner() override { endRunningCalls(); }
};

struct ReplyDeleter
{
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Control characters would let a value end its header line early.
QByteArray headerValue(const QString &text)
{
    QByteArray out = text.toUtf8();
    out.removeIf([](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    return out;
}

// Quotes and line breaks in a form-data name or file name, as browsers escape them.
QByteArray dispositionText(const QString &text)
{
    QByteArray out;
    for (char c : text.toUtf8()) {
        if (c == '"')
            out += "%22";
        else if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return 443;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        return 80;
    return -1;
}

// Ends a reply that stalls: no byte either way for `inactivity`. A call or transfer that
// keeps moving bytes runs as long as it needs; without this limit a service that accepted
// the connection and then went silent would hold the call (and its spinner) for good.
// The flag tells the caller the abort was a time-out.
std::shared_ptr<bool> armTimeouts(QNetworkReply *reply)
{
    auto timedOut = std::make_shared<bool>(false);
    auto *idle = new QTimer(reply);
    idle->setSingleShot(true);
    idle->setInterval(g_timeouts.inactivity);
    QObject::connect(idle, &QTimer::timeout, reply, [reply, timedOut] {
        if (reply->isFinished())
            return;
        *timedOut = true;
        reply->abort();
    });
    auto poke = [idle] { idle->start(); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, idle, poke);
    QObject::connect(reply, &QNetworkReply::downloadProgress, idle, poke);
    QObject::connect(reply, &QNetworkReply::readyRead, idle, poke);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, idle, poke);
    QObject::connect(reply, &QNetworkReply::finished, idle, &QTimer::stop);
    idle->start();
    return timedOut;
}

// Errors that mean the service never answered this request.
bool isNoReply(QNetworkReply *reply, int status)
{
    switch (reply->error()) {
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::SslHandshakeFailedError:
        return true;
    default:
        return status == 0;
    }
}

void runAction(const QString &action, bool emptyClosesPage)
{
    RequestFeedback *feedback = RequestFeedback::get();
    if (action == QLatin1String("back") || (action.isEmpty() && emptyClosesPage))
        feedback->back();
    else if (!action.isEmpty())
        feedback->navigateReplace(action);
}

// "data" of an alert or confirm: a JSON text holding an object; anything else is empty.
QJsonObject dialogData(const QJsonObject &body)
{
    const QJsonValue data = body.value(QStringLiteral("data"));
    if (!data.isString())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(data.toString().toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

QString optionalText(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    return v.isString() && !v.toString().isEmpty() ? lg(v.toString()) : QString();
}

QString textOf(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble() || v.isBool())
        return v.toVariant().toString();
    return {};
}

// Shows what the service asked for and builds the error the caller receives.
RequestError serviceError(int status, const QByteArray &raw, bool showErrorMessage)
{
    const QJsonDocument doc = QJsonDocument::fromJson(raw);
    QJsonObject object;
    QString text;
    QString type;
    QVariant body;
    if (doc.isObject()) {
        object = doc.object();
        body = object.toVariantMap();
        text = textOf(object.value(QStringLiteral("message")));
        if (text.isEmpty())
            text = textOf(object.value(QStringLiteral("msg")));
        type = object.value(QStringLiteral("type")).toString();
    } else {
        // A text body (an error page, say) is the text and the type at once.
        text = QString::fromUtf8(raw);
        body = text;
        type = text;
    }
    if (text.trimmed().isEmpty())
        text = kNetworkAnomaly;
    text = lg(text);

    RequestFeedback *feedback = RequestFeedback::get();
    if (type == QLatin1String("alert")) {
        const QJsonObject data = dialogData(object);
        const QString action = data.value(QStringLiteral("action")).toString();
        feedback->dialog(text, optionalText(data, QStringLiteral("buttonText")), [action] { runAction(action, true); });
    } else if (type == QLatin1String("confirm")) {
        const QJsonObject data = dialogData(object);
        const QString onConfirm = data.value(QStringLiteral("onConfirm")).toString();
        const QString onCancel = data.value(QStringLiteral("onCancel")).toString();
        feedback->confirm(
            text, optionalText(data, QStringLiteral("cancelText")), optionalText(data, QStringLiteral("confirmText")),
            [onConfirm] { runAction(onConfirm, false); }, [onCancel] { runAction(onCancel, true); });
    } else if (showErrorMessage) {
        feedback->toast(text);
    }
    return RequestError(RequestError::Service, text, status, body);
}

QString lowerScheme(const QUrl &url)
{
    return url.scheme().toLower();
}

} // namespace

RequestError::RequestError(Kind kind, const QString &message, int status, const QVariant &body)
    : m_kind(kind), m_message(message), m_status(status), m_body(body), m_what(message.toUtf8())
{
}

QNetworkAccessManager *Request::httpClient()
{
    if (!g_client) {
        static bool installed = false;
        if (!installed) {
            MyHttpOverrides::install();
            installed = true;
        }
        g_client = new QNetworkAccessManager(new ClientOwner(QCoreApplication::instance()));
        static bool routine = false;
        if (!routine && QCoreApplication::instance()) {
            qAddPostRoutine(endClient);
            routine = true;
        }
        // Our own timers end stalled calls; see armTimeouts.
        g_client->setTransferTimeout(0);
    }
    return g_client;
}

ReplyWait::ReplyWait(QNetworkReply *reply) : m_reply(reply) {}

ReplyWait::~ReplyWait()
{
    QObject::disconnect(m_finished);
    g_waits.removeOne(this);
}

bool ReplyWait::ready() const noexcept
{
    return g_closing || !m_reply || m_reply->isFinished();
}

void ReplyWait::suspend(std::coroutine_handle<> handle)
{
    m_handle = handle;
    g_waits.append(this);
    m_finished = QObject::connect(m_reply, &QNetworkReply::finished, m_reply, [this] { resume(); });
}

void ReplyWait::resume()
{
    QObject::disconnect(m_finished);
    g_waits.removeOne(this);
    if (auto handle = std::exchange(m_handle, {}))
        handle.resume();
}

void Request::setTimeouts(const Timeouts &timeouts)
{
    g_timeouts = timeouts;
}

Request::Timeouts Request::timeouts()
{
    return g_timeouts;
}

QString Request::fieldText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
    case QMetaType::QVariantHash:
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    default:
        return value.toString();
    }
}

namespace {
// A list value stands for one field per element.
QVariantList elementsOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantList)
        return value.toList();
    if (value.typeId() == QMetaType::QStringList) {
        QVariantList out;
        for (const QString &s : value.toStringList())
            out.append(s);
        return out;
    }
    return {value};
}
} // namespace

QString Request::encodeQuery(const QVariantMap &params)
{
    QStringList pairs;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        const QString name = QString::fromLatin1(QUrl::toPercentEncoding(it.key()));
        for (const QVariant &v : elementsOf(it.value())) {
            if (!v.isValid() || v.isNull())
                pairs.append(name);
            else
                pairs.append(name + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(fieldText(v))));
        }
    }
    return pairs.join(QLatin1Char('&'));
}

QUrl Request::resolve(const QString &path, const QVariantMap &params)
{
    QString address;
    if (path.startsWith(QLatin1String("http:"), Qt::CaseInsensitive)
        || path.startsWith(QLatin1String("https:"), Qt::CaseInsensitive)) {
        address = path;
    } else {
        address = Config::serviceUrl();
        if (!path.startsWith(QLatin1Char('/')))
            address += QLatin1Char('/');
        address += path;
    }
    const QString query = encodeQuery(params);
    if (!query.isEmpty())
        address += (address.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + query;
    return QUrl(address);
}

bool Request::isServiceOrigin(const QUrl &url)
{
    const QUrl service(Config::serviceUrl());
    const QString scheme = lowerScheme(url);
    return !url.host().isEmpty() && scheme == lowerScheme(service)
           && url.host().compare(service.host(), Qt::CaseInsensitive) == 0
           && url.port(defaultPort(scheme)) == service.port(defaultPort(scheme));
}

QList<std::pair<QByteArray, QByteArray>> Request::headers(const QUrl &target)
{
    const SystemInfo info = Global::instance()->systemInfo();
    QList<std::pair<QByteArray, QByteArray>> out{
        {"X-Requested-With", "XMLHttpRequest"},
        {"version", headerValue(info.appVersion)},
        {"build", headerValue(info.appBuild)},
        {"system", headerValue(info.system.isEmpty() ? QStringLiteral("windows") : info.system)},
        // As a URI component: letters, digits and -_.!~*'() stay as they are.
        {"DeviceName", QUrl::toPercentEncoding(info.deviceName, "!~*'()")},
        {"Lang", headerValue(Global::getSystemLanguage())},
    };
    // The session token goes to the service and nowhere else.
    if (isServiceOrigin(target))
        out.append({"Authorization", "Bearer " + headerValue(LocalStorage::get(QStringLiteral("token")).toString())});
    return out;
}

QString Request::pathSegment(const QString &id)
{
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        throw RequestError(RequestError::Invalid, lg(kNetworkAnomaly));
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

namespace {
FormFields fieldsOf(const QVariantMap &map)
{
    FormFields out;
    out.reserve(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.append({it.key(), it.value()});
    return out;
}
} // namespace

FormFields Request::inOrder(const QVariantMap &fields, const QStringList &order)
{
    FormFields out;
    for (const QString &name : order) {
        const auto it = fields.constFind(name);
        if (it != fields.cend())
            out.append({name, *it});
    }
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (!order.contains(it.key()))
            out.append({it.key(), it.value()});
    }
    return out;
}

QHttpMultiPart *Request::formBody(const QVariantMap &fields)
{
    return formBody(fieldsOf(fields));
}

QHttpMultiPart *Request::formBody(const FormFields &fields)
{
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const auto &field : fields) {
        const QByteArray name = dispositionText(field.first);
        const QVariant &value = field.second;
        if (value.typeId() == qMetaTypeId<UploadFile>()) {
            const QString path = value.value<UploadFile>().path;
            auto *file = new QFile(path, multipart.get());
            if (!file->open(QIODevice::ReadOnly)) {
                qCWarning(lcRequest) << "cannot read the file to upload" << QFileInfo(path).fileName();
                throw RequestError(RequestError::Invalid, lg(kNetworkAnomaly));
            }
            QHttpPart part;
            part.setRawHeader("Content-Disposition", "form-data; name=\"" + name + "\"; filename=\""
                                                         + dispositionText(QFileInfo(path).fileName()) + "\"");
            part.setRawHeader("Content-Type",
                              QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toLatin1());
            part.setBodyDevice(file);
            multipart->append(part);
            continue;
        }
        for (const QVariant &v : elementsOf(value)) {
            QHttpPart part;
            part.setRawHeader("Content-Disposition", "form-data; name=\"" + name + "\"");
            part.setBody(fieldText(v).toUtf8());
            multipart->append(part);
        }
    }
    return multipart.release();
}

QCoro::Task<QVariantMap> Request::get(QString path, QVariantMap params, bool showErrorMessage, bool ignoreNotLogin)
{
    return send(Verb::Get, std::move(path), std::move(params), {}, showErrorMessage, ignoreNotLogin, {});
}

QCoro::Task<QVariantMap> Request::post(QString path, QVariantMap data, bool showErrorMessage, Progress onSendProgress)
{
    return send(Verb::Post, std::move(path), {}, fieldsOf(data), showErrorMessage, false, std::move(onSendProgress));
}

QCoro::Task<QVariantMap> Request::postForm(QString path, FormFields fields, bool showErrorMessage,
                                           Progress onSendProgress)
{
    return send(Verb::Post, std::move(path), {}, std::move(fields), showErrorMessage, false, std::move(onSendProgress));
}

QCoro::Task<QVariantMap> Request::put(QString path, QVariantMap params)
{
    return send(Verb::Put, std::move(path), {}, fieldsOf(params), true, false, {});
}

QCoro::Task<QVariantMap> Request::del(QString path, QVariantMap params, bool showErrorMessage)
{
    return send(Verb::Delete, std::move(path), {}, fieldsOf(params), showErrorMessage, false, {});
}

QCoro::Task<QVariantMap> Request::upload(QString path, QString filePath, Progress onSendProgress, QVariantMap data)
{
    QVariantMap fields = std::move(data);
    const QString name = fields.value(QStringLiteral("name")).toString();
    fields.insert(name.isEmpty() ? QStringLiteral("file") : name, QVariant::fromValue(UploadFile{filePath}));
    return post(std::move(path), std::move(fields), true, std::move(onSendProgress));
}

namespace {
// The throwing form of an outcome, for the callers that take failures as exceptions.
QVariantMap bodyOrThrow(Request::Outcome outcome)
{
    if (auto *error = std::get_if<RequestError>(&outcome))
        throw std::move(*error);
    return std::get<QVariantMap>(std::move(outcome));
}
} // namespace

QCoro::Task<QVariantMap> Request::send(Verb verb, QString path, QVariantMap query, FormFields fields,
                                       bool showErrorMessage, bool ignoreNotLogin, Progress onSendProgress)
{
    Outcome outcome = co_await attempt(verb, std::move(path), std::move(query), std::move(fields), showErrorMessage,
                                       ignoreNotLogin, std::move(onSendProgress));
    co_return bodyOrThrow(std::move(outcome));
}

QCoro::Task<Request::Outcome> Request::tryGet(QString path, QVariantMap params, bool showErrorMessage,
                                              bool ignoreNotLogin)
{
    return attempt(Verb::Get, std::move(path), std::move(params), {}, showErrorMessage, ignoreNotLogin, {});
}

// The failures come back as values: a throw maps the unwind tables of every frame it
// passes, and a start with no service would pay that for its one failed call.
QCoro::Task<Request::Outcome> Request::attempt(Verb verb, QString path, QVariantMap query, FormFields fields,
                                               bool showErrorMessage, bool ignoreNotLogin, Progress onSendProgress)
{
    // A frame handled while the application ends may still start a call: it fails at once
    // rather than build a client nothing owns, whose reply would never finish.
    if (g_closing || !QCoreApplication::instance())
        co_return RequestError(RequestError::NoReply, lg(kNetworkAnomaly));
    const QUrl url = resolve(path, query);
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers(url))
        request.setRawHeader(name, value);
    // The session this call speaks for: a 401 ends that session, not a later one.
    const QString sentToken = LocalStorage::get(QStringLiteral("token")).toString();
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    QHttpMultiPart *body = nullptr;
    try {
        body = formBody(fields);
    } catch (RequestError &error) {
        co_return std::move(error);
    }

    QNetworkAccessManager *client = httpClient();
    QNetworkReply *raw = nullptr;
    switch (verb) {
    case Verb::Get:
        raw = client->sendCustomRequest(request, "GET", body);
        break;
    case Verb::Post:
        raw = client->post(request, body);
        break;
    case Verb::Put:
        raw = client->put(request, body);
        break;
    case Verb::Delete:
        raw = client->sendCustomRequest(request, "DELETE", body);
        break;
    }
    body->setParent(raw);
    ReplyPtr reply(raw);
    const auto timedOut = armTimeouts(raw);
    if (onSendProgress) {
        QObject::connect(raw, &QNetworkReply::uploadProgress, raw, [onSendProgress](qint64 sent, qint64 total) {
            if (total > 0)
                onSendProgress(sent, total);
        });
    }

    ReplyWait replyDone(raw);
    co_await replyDone.done();

    const char *method = verb == Verb::Get ? "GET" : verb == Verb::Post ? "POST" : verb == Verb::Put ? "PUT" : "DELETE";
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray data = raw->readAll();
    // Bodies and queries may carry tokens, keys or passwords: only the method, the
    // path and the outcome are written.
    const QString where = url.path();

    if (!raw->isFinished() || *timedOut || isNoReply(raw, status)) {
        qCWarning(lcRequest).noquote() << method << where << "no reply:" << raw->error()
                                       << (*timedOut ? "(timed out)" : "");
        const QString text = lg(kNetworkAnomaly);
        if (showErrorMessage && !g_closing)
            RequestFeedback::get()->toast(text);
        co_return RequestError(*timedOut ? RequestError::Timeout : RequestError::NoReply, text);
    }

    if (status >= 200 && status < 300) {
        Outcome decoded = RequestReply::tryDecode(status, data, showErrorMessage);
        if (std::holds_alternative<RequestError>(decoded))
            qCWarning(lcRequest).noquote() << method << where << status << "reply is not a JSON object";
        co_return decoded;
    }

    qCWarning(lcRequest).noquote() << method << where << status;

    if (status == 401) {
        // The session is over: clear it and fail, so no caller runs its success path.
        // Overlapping 401s clear once, and a late 401 of a session already replaced
        // (signed out, or signed in again) leaves the current one alone.
        const bool sameSession = LocalStorage::get(QStringLiteral("token")).toString() == sentToken;
        if (!ignoreNotLogin && !g_expiring && sameSession) {
            g_expiring = true;
            try {
                co_await RequestFeedback::get()->sessionExpired();
            } catch (...) {
                g_expiring = false;
                throw;
            }
            g_expiring = false;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(data);
        QString text = doc.isObject() ? textOf(doc.object().value(QStringLiteral("message"))) : QString();
        if (text.isEmpty() && doc.isObject())
            text = textOf(doc.object().value(QStringLiteral("msg")));
        co_return RequestError(RequestError::Unauthorized, lg(text.isEmpty() ? kNetworkAnomaly : text), status,
                               doc.isObject() ? QVariant(doc.object().toVariantMap())
                                              : QVariant(QString::fromUtf8(data)));
    }

    co_return RequestReply::tryDecode(status, data, showErrorMessage);
}

Request::Outcome RequestReply::tryDecode(int status, const QByteArray &data, bool showErrorMessage)
{
    if (status >= 200 && status < 300) {
        const QJsonDocument doc = QJsonDocument::fromJson(data);
        if (!doc.isObject())
            return RequestError(RequestError::BadReply, lg(kNetworkAnomaly), status, QString::fromUtf8(data));
        return doc.object().toVariantMap();
    }
    return serviceError(status, data, showErrorMessage);
}

QVariantMap RequestReply::decode(int status, const QByteArray &data, bool showErrorMessage)
{
    return bodyOrThrow(tryDecode(status, data, showErrorMessage));
}

bool Request::isDownloading(const QString &url)
{
    return g_downloadUrls.contains(url);
}

QCoro::Task<QVariantMap> Request::download(QString url, QString targetPath, Progress onReceiveProgress,
                                           std::function<bool()> stillWanted)
{
    if (!g_downloadUrls.contains(url))
        g_downloadUrls.append(url);
    // Removes one occurrence however the download ends.
    struct Listed
    {
        QString url;
        ~Listed() { g_downloadUrls.removeOne(url); }
    } listed{url};

    if (g_closing || !QCoreApplication::instance())
        throw RequestError(RequestError::NoReply, lg(kNetworkAnomaly));
    const QUrl address(url);
    const QString scheme = lowerScheme(address);
    if (!address.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        throw RequestError(RequestError::Invalid, lg(kNetworkAnomaly));

    QDir().mkpath(QFileInfo(targetPath).absolutePath());
    QSaveFile file(targetPath);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcRequest) << "cannot write the download target" << QFileInfo(targetPath).fileName();
        throw RequestError(RequestError::Invalid, lg(kNetworkAnomaly));
    }

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *raw = httpClient()->get(request);
    ReplyPtr reply(raw);
    const auto timedOut = armTimeouts(raw);
    bool writeFailed = false;
    // The context object ends these connections with this frame.
    QObject context;
    QObject::connect(raw, &QNetworkReply::readyRead, &context, [raw, &file, &writeFailed] {
        const QByteArray chunk = raw->readAll();
        const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status >= 300)
            return;
        if (file.write(chunk) != chunk.size()) {
            writeFailed = true;
            raw->abort();
        }
    });
    if (onReceiveProgress) {
        QObject::connect(raw, &QNetworkReply::downloadProgress, &context,
                         [onReceiveProgress](qint64 got, qint64 total) {
                             if (got > 0 || total > 0)
                                 onReceiveProgress(got, total);
                         });
    }

    ReplyWait replyDone(raw);
    co_await replyDone.done();

    const QByteArray rest = raw->readAll();
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply cut short by the application's end is unfinished: nothing of it is kept.
    const bool ok = raw->isFinished() && !*timedOut && !writeFailed && raw->error() == QNetworkReply::NoError
                    && status >= 200 && status < 300;
    if (ok && stillWanted && !stillWanted()) {
        file.cancelWriting();
        qCInfo(lcRequest).noquote() << "GET" << address.path() << "download dropped: no longer wanted";
        throw RequestError(RequestError::Invalid, lg(kNetworkAnomaly), status);
    }
    if (ok && file.write(rest) == rest.size() && file.commit()) {
        co_return QVariantMap{{QStringLiteral("url"), url},
                              {QStringLiteral("path"), targetPath},
                              {QStringLiteral("status"), status},
                              {QStringLiteral("size"), QFileInfo(targetPath).size()}};
    }
    file.cancelWriting();
    qCWarning(lcRequest).noquote() << "GET" << address.path() << "download failed:" << status << raw->error()
                                   << (*timedOut ? "(timed out)" : "") << (writeFailed ? "(write failed)" : "");
    throw RequestError(*timedOut ? RequestError::Timeout : (status ? RequestError::Service : RequestError::NoReply),
                       lg(kNetworkAnomaly), status);
}

void MyHttpOverrides::install()
{
    // The configuration as the process started, so installing again never stacks CAs.
    static const QSslConfiguration baseline = QSslConfiguration::defaultConfiguration();
    QSslConfiguration conf = baseline;
    const QString caFile = Config::caFile();
    if (!caFile.isEmpty()) {
        // Setting a CA list switches off the on-demand system roots: keep them explicitly.
        QList<QSslCertificate> cas = QSslConfiguration::systemCaCertificates();
        for (const QSslCertificate &c : baseline.caCertificates()) {
            if (!cas.contains(c))
                cas.append(c);
        }
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (extra.isEmpty())
            qCWarning(lcRequest) << "no certificate read from the CA file" << caFile;
        for (const QSslCertificate &c : extra) {
            if (!cas.contains(c))
                cas.append(c);
        }
        conf.setCaCertificates(cas);
    }
    // Peers are verified in the standard way (AutoVerifyPeer verifies every server a
    // client talks to); nothing here ever relaxes it.
    QSslConfiguration::setDefaultConfiguration(conf);
    // Connections made under the old settings are not reused.
    if (g_client)
        g_client->clearConnectionCache();
}
