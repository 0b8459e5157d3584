#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <utility>
#include <variant>

class QHttpMultiPart;
class QNetworkAccessManager;

// The failure of a REST call, download or endpoint function. data() is the
// {"message": text} map the callers show; the text is already localised and, where
// the call asked for it, already shown.
class RequestError : public std::exception
{
public:
    enum Kind {
        NoReply,      // no connection, refused certificate, refused redirect
        Timeout,      // the transfer stalled or ran past its cap
        Unauthorized, // HTTP 401: the session has ended on the service
        Service,      // any other non-2xx reply
        BadReply,     // a 2xx reply whose body is not a JSON object
        Invalid,      // refused before sending (a bad path segment, an unreadable file, encryption)
        MissingFile,  // refused before sending: the file to send is not there
    };

    RequestError(Kind kind, const QString &message, int status = 0, const QVariant &body = {});

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    // HTTP status of the reply, 0 when there was none.
    int status() const { return m_status; }
    // The decoded reply body (a map for a JSON object, else the text), when there was one.
    QVariant body() const { return m_body; }
    QVariantMap data() const { return {{QStringLiteral("message"), m_message}}; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_message;
    int m_status;
    QVariant m_body;
    QByteArray m_what;
};

// A form value that sends a local file as a file part named by its base name.
struct UploadFile
{
    QString path;
};
Q_DECLARE_METATYPE(UploadFile)

// Form fields in sending order (a QVariantMap would send its keys sorted).
using FormFields = QList<std::pair<QString, QVariant>>;

// The one client of the service's REST interface. Every call sends the standard
// headers and a multipart form body, decodes the JSON reply and turns failures into
// the feedback of RequestFeedback plus a RequestError.
class Request
{
public:
    // Bytes done so far and the total (-1 when unknown).
    using Progress = std::function<void(qint64 done, qint64 total)>;

    // params go into the query string; the body is an empty form.
    static QCoro::Task<QVariantMap> get(QString path, QVariantMap params = {}, bool showErrorMessage = true,
                                        bool ignoreNotLogin = false);
    // get() that completes with its failure instead of throwing it (same feedback).
    using Outcome = std::variant<QVariantMap, RequestError>;
    static QCoro::Task<Outcome> tryGet(QString path, QVariantMap params = {}, bool showErrorMessage = true,
                                       bool ignoreNotLogin = false);
    static QCoro::Task<QVariantMap> post(QString path, QVariantMap data = {}, bool showErrorMessage = true,
                                         Progress onSendProgress = {});
    // post() with the fields in the given order.
    static QCoro::Task<QVariantMap> postForm(QString path, FormFields fields, bool showErrorMessage = true,
                                             Progress onSendProgress = {});
    // The named fields first, in that order (those present), then the rest by name.
    static FormFields inOrder(const QVariantMap &fields, const QStringList &order);
    // Error messages are always shown.
    static QCoro::Task<QVariantMap> put(QString path, QVariantMap params = {});
    static QCoro::Task<QVariantMap> del(QString path, QVariantMap params = {}, bool showErrorMessage = true);
    // POST of data plus the file under data["name"] (else "file"); errors always shown.
    static QCoro::Task<QVariantMap> upload(QString path, QString filePath, Progress onSendProgress = {},
                                           QVariantMap data = {});

    // GET of an address straight into targetPath, without the REST headers. The target
    // appears only when complete, and only when `stillWanted` (if given) still says so
    // then: a download that outlived its session writes nothing. Completes with
    // {"url", "path", "status", "size"}; fails with a RequestError and no feedback.
    static QCoro::Task<QVariantMap> download(QString url, QString targetPath, Progress onReceiveProgress = {},
                                             std::function<bool()> stillWanted = {});
    static bool isDownloading(const QString &url);

    // The shared client (MyHttpOverrides is installed before it is made).
    static QNetworkAccessManager *httpClient();

    // The address of a path: as it is when it starts with "http:" or "https:", else
    // appended to Config::serviceUrl(); params appended as a query string.
    static QUrl resolve(const QString &path, const QVariantMap &params = {});
    // Same scheme, host and port as Config::serviceUrl().
    static bool isServiceOrigin(const QUrl &url);
    // The standard headers for a call to target, in sending order. "Authorization"
    // is left out for any origin but the service's.
    static QList<std::pair<QByteArray, QByteArray>> headers(const QUrl &target);
    // "a=1&a=2&flag=true&bare", names and values percent-encoded.
    static QString encodeQuery(const QVariantMap &params);
    // The multipart form of fields; the caller owns it. Throws RequestError(Invalid)
    // when a file cannot be opened.
    static QHttpMultiPart *formBody(const QVariantMap &fields);
    static QHttpMultiPart *formBody(const FormFields &fields);
    // The text form of a form or query value.
    static QString fieldText(const QVariant &value);
    // One path segment for an id, percent-encoded. Throws RequestError(Invalid) for
    // "", "." and "..", which would not stay one segment.
    static QString pathSegment(const QString &id);

    // A stalled call or transfer (no bytes either way for `inactivity`) ends as "Network
    // anomaly"; one that moves bytes is never cut, however long it runs.
    struct Timeouts
    {
        std::chrono::milliseconds inactivity{std::chrono::seconds(30)};
    };
    static void setTimeouts(const Timeouts &timeouts);
    static Timeouts timeouts();

private:
    enum class Verb { Get, Post, Put, Delete };
    static QCoro::Task<QVariantMap> send(Verb verb, QString path, QVariantMap query, FormFields fields,
                                         bool showErrorMessage, bool ignoreNotLogin, Progress onSendProgress);
    static QCoro::Task<Outcome> attempt(Verb verb, QString path, QVariantMap query, FormFields fields,
                                        bool showErrorMessage, bool ignoreNotLogin, Progress onSendProgress);
};

// Process-wide TLS settings for every HTTP and WebSocket client: the standard
// certificate verification, with the CA of Config::caFile() (when set) trusted in
// addition to the system's roots. Start-up installs it before any client exists;
// installing again re-reads the setting.
class MyHttpOverrides
{
public:
    static void install();
};
