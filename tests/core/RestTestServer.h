/*
 * Listens with TLS on a free loopback port, keeps a parsed record of each request and answers as
 * the test's handler decides. A request is recorded first, then passed to the handler, whose reply
 * is sent, turned into a dropped connection or put on hold until the test releases it by index.
 * The client reaches the server through process-wide settings, so a test prepares the client and
 * calls becomeService() before it sends anything. Requests, held responders and the handler are
 * public state that tests read and change directly.
 */
#pragma once

// An in-process HTTPS server for the REST client's tests, with the fixture
// certificates of data/tls, and the shared request-test helpers.

#include "ClientRequestSupport.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LocalStorage.h"
#include "core/Request.h"
#include "core/RequestFeedback.h"

#include <QAbstractHttpServer>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QSslCertificate>
#include <QSslKey>
#include <QStandardPaths>
#include <QPointer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rest_test {

// The environment variable wins. Without it the folder is found from the path this header was
// compiled under, which works as long as the sources are still there.
inline QString dataDir()
{
    const QString root = qEnvironmentVariable("KAVREL_SOURCE_DIR");
    if (!root.isEmpty())
        return root + QStringLiteral("/tests/core/data");
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/data");
}

struct Part
{
    QByteArray name;
    QByteArray fileName; // empty for a plain field
    QByteArray contentType;
    QByteArray data;
};

// Headers are a list of pairs, so repeated ones are kept in the order sent. Lookups ignore case,
// and header() gives the first match.
struct Recorded
{
    QByteArray method;
    QString path; // as sent, still percent-encoded
    QByteArray rawQuery;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QList<Part> parts;

    bool hasHeader(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    // Gives an empty value both for a missing header and for one sent empty; hasHeader() tells
    // them apart.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
    // Values of a form field, in the order sent.
    QStringList field(const QByteArray &name) const
    {
        QStringList out;
        for (const Part &p : parts)
            if (p.name == name && p.fileName.isEmpty())
                out << QString::fromUtf8(p.data);
        return out;
    }
    QByteArrayList fieldNames() const
    {
        QByteArrayList out;
        for (const Part &p : parts)
            out << p.name;
        return out;
    }
    // The result points into parts, so it must not be kept longer than this record; it is null
    // when no file part has that name.
    const Part *file(const QByteArray &name) const
    {
        for (const Part &p : parts)
            if (p.name == name && !p.fileName.isEmpty())
                return &p;
        return nullptr;
    }
};

// For name in form-data; filename="a.txt"; name="f", the first hit lies inside filename and
// follows an 'e', so the search goes on and returns f. The value runs to the next quote, with no
// unescaping.
inline QByteArray dispositionParam(const QByteArray &disposition, const QByteArray &key)
{
    const QByteArray marker = key + "=\"";
    int at = -1;
    // Match the parameter itself, not "filename" when asking for "name".
    for (int from = 0; (at = disposition.indexOf(marker, from)) >= 0; from = at + 1) {
        if (at == 0 || disposition[at - 1] == ' ' || disposition[at - 1] == ';')
            break;
    }
    // An absent parameter gives an empty value, which is how a part without a filename comes to
    // count as a plain field.
    if (at < 0)
        return {};
    const int start = at + marker.size();
    return disposition.mid(start, disposition.indexOf('"', start) - start);
}

// Enough of multipart/form-data for what the client sends.
inline QList<Part> parseMultipart(const QByteArray &contentType, const QByteArray &body)
{
    QList<Part> parts;
    const int b = contentType.indexOf("boundary=");
    if (b < 0)
        return parts;
    QByteArray boundary = contentType.mid(b + 9).trimmed();
    // The boundary may be sent in quotes, which are not part of it: "abc" becomes abc.
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.indexOf('"', 1) - 1);
    const QByteArray delimiter = "--" + boundary;
    int pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // Two dashes right after the delimiter mark the end of the whole body.
        if (body.mid(pos, 2) == "--")
            break;
        pos += 2; // CRLF
        const int headerEnd = body.indexOf("\r\n\r\n", pos);
        // The line break before the next delimiter belongs to the delimiter, so it is part of the
        // search and stays out of the data.
        const int next = body.indexOf("\r\n" + delimiter, headerEnd);
        // A body cut short loses its unfinished part; the parts before it are still returned.
        if (headerEnd < 0 || next < 0)
            break;
        Part part;
        for (const QByteArray &line : body.mid(pos, headerEnd - pos).split('\n')) {
            // Splitting at the line feed leaves the carriage return behind, and trimming removes
            // it.
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("content-disposition:")) {
                part.name = dispositionParam(l, "name");
                part.fileName = dispositionParam(l, "filename");
            } else if (l.toLower().startsWith("content-type:")) {
                part.contentType = l.mid(13).trimmed();
            }
        }
        // With headerEnd at 100 and next at 120, the data starts at 104, after the blank line, and
        // is 120 - 100 - 4 = 16 bytes long.
        part.data = body.mid(headerEnd + 4, next - headerEnd - 4);
        parts << part;
        // Steps over the line break, so pos is on the delimiter again, as the top of the loop
        // expects.
        pos = next + 2;
    }
    return parts;
}

// The defaults make a successful answer with an empty data object, which is also what a server
// without a handler sends. The body and headers matter just for Respond; Hold takes its answer
// later from release().
struct Reply
{
    int status = 200;
    QByteArray body = R"({"data":{}})";
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    enum Mode { Respond, Abort, Hold } mode = Respond;
};

inline Reply json(int status, const QByteArray &body)
{
    Reply r;
    r.status = status;
    r.body = body;
    return r;
}

class Server : public QAbstractHttpServer
{
public:
    explicit Server(const QString &certName = QStringLiteral("server"))
    {
        const QString dir = dataDir() + QStringLiteral("/tls/");
        QFile cert(dir + certName + QStringLiteral(".pem"));
        QFile key(dir + certName + QStringLiteral(".key"));
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            qFatal("test TLS fixtures missing in %s", qPrintable(dir));
        sslSetup(QSslCertificate(cert.readAll(), QSsl::Pem), QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem));
        // Port 0 lets the system pick a free one, so servers can run side by side. TLS is set up
        // first, because listening relies on it.
        port = listen(QHostAddress::LocalHost, 0);
        if (!port)
            qFatal("test server could not listen");
    }

    QString origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(port); }

    // Points the client's settings at this server and trusts the test CA.
    void becomeService() const
    {
        qputenv("KAVREL_SERVICE_URL", origin().toUtf8());
        qputenv("KAVREL_CA_FILE", (dataDir() + QStringLiteral("/tls/ca.pem")).toUtf8());
        qputenv("KAVREL_PUBLIC_KEY", (dataDir() + QStringLiteral("/crypto/public_spki.pem")).toUtf8());
        // The reload follows the three variables so that it can pick up their new values. They
        // belong to the process and outlast this server, so a later server has to call
        // becomeService() for itself.
        Config::reload();
        MyHttpOverrides::install();
    }

    quint16 port = 0;
    // Runs after the request was added to requests, so it can already count or inspect the current
    // one there.
    std::function<Reply(const Recorded &)> handler;
    QList<Recorded> requests;
    struct Held
    {
        Recorded request;
        std::unique_ptr<QHttpServerResponder> responder;
        QPointer<QTcpSocket> socket; // gone once the client has hung up
        // A socket object can outlive its connection, so a non-null pointer is not enough and the
        // state is checked too.
        bool open() const { return responder && socket && socket->state() == QAbstractSocket::ConnectedState; }
    };
    // Held is move-only because of its unique_ptr, which std::vector accepts. Released entries
    // stay in place, so the indexes of the others do not shift.
    std::vector<Held> held;

    static void respond(QHttpServerResponder &responder, const Reply &reply)
    {
        responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        responder.writeHeader("Content-Type", reply.contentType);
        // The length is taken from the body, so the client knows where the answer ends. Extra
        // headers must not repeat this one or the content type.
        responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        for (const auto &h : reply.headers)
            responder.writeHeader(h.first, h.second);
        responder.writeBody(reply.body);
    }
    // Answers a held request.
    void release(std::size_t index, const Reply &reply)
    {
        // Nothing is written to a client that has hung up. The responder is dropped either way, so
        // a second release of the same index does nothing; an index past the end throws.
        if (held.at(index).open())
            respond(*held.at(index).responder, reply);
        held.at(index).responder.reset();
    }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        Recorded r;
        const QUrl url = request.url();
        r.method = QVariant::fromValue(request.method()).toString().toUpper().toLatin1();
        // Keeping the escapes lets a test tell an encoded slash, %2F, from a path separator.
        r.path = url.path(QUrl::FullyEncoded);
        r.rawQuery = url.query(QUrl::FullyEncoded).toLatin1();
        r.headers = request.headers();
        r.body = request.body();
        // Needs the headers and body set above. A content type without a boundary gives no parts.
        r.parts = parseMultipart(r.header("Content-Type"), r.body);
        requests << r;
        const Reply reply = handler ? handler(r) : Reply();
        switch (reply.mode) {
        case Reply::Abort:
            // Closes the connection with no answer, so the client sees a network error rather than
            // a status.
            socket->abort();
            break;
        case Reply::Hold:
            // The responder goes on the heap because it has to outlive this call.
            held.push_back({r, std::make_unique<QHttpServerResponder>(makeResponder(request, socket)), socket});
            break;
        case Reply::Respond: {
            QHttpServerResponder responder = makeResponder(request, socket);
            respond(responder, reply);
            break;
        }
        }
        return true;
    }
    // Has nothing to do, since handleRequest() returns true for each request.
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}
};

// The shared recorder, with every field of an update offer in its log line.
class FakeFeedback : public client_test::RecordingFeedback
{
public:
    void offerUpdate(const UpdateOffer &offer, std::function<void()> onUpgrade) override
    {
        // All four values go into one arg() call, which fills the places in a single pass, so a
        // "%1" inside the offer's text is left as it is. A forced offer reads like
        // offer:2.0|9|text|forced.
        log << QStringLiteral("offer:%1|%2|%3|%4")
                   .arg(offer.version, offer.build, offer.text,
                        offer.forced ? QStringLiteral("forced") : QStringLiteral("optional"));
        // The callback is kept, not called, so the test decides when the user accepts.
        upgrade = std::move(onUpgrade);
    }
};

using client_test::Outcome;
using client_test::start;

// Starts the task and waits (event loop running) until it ends.
template<typename T>
std::shared_ptr<Outcome<T>> run(QCoro::Task<T> task)
{
    return client_test::run(std::move(task), 20000);
}

// Common set-up: test folders, a session token and the system info the headers read.
inline void prepareClient()
{
    // Comes before anything is saved, so that standard locations asked for from here on are the
    // test folders and not the user's own.
    QStandardPaths::setTestModeEnabled(true);
    // The device name has a space, a slash and a letter outside ASCII, so a header made from it
    // shows how such characters are encoded.
    Global::instance()->setSystemInfo(SystemInfo::fromMap({{QStringLiteral("app_version"), QStringLiteral("1.0.0")},
                                       {QStringLiteral("app_build"), QStringLiteral("7")},
                                       {QStringLiteral("system"), QStringLiteral("windows")},
                                       {QStringLiteral("device_name"), QStringLiteral("Desk PC/é")}}));
    LocalStorage::save(QStringLiteral("token"), QStringLiteral("tok-123"));
}

} // namespace rest_test
