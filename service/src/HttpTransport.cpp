/*
 * Serves HTTP/1.x over TLS and hands upgrade requests to a QWebSocketServer. An accepted
 * descriptor becomes an HttpConnection, which runs a state machine: finish the handshake, read a
 * header section, read the body, call the handler, wait for the answer, then idle or close. The
 * transport keeps the shared lists of live connections, handshakes in progress, waiting
 * descriptors and upgraded sockets, so a connection must leave through forget() or upgrade(), or
 * be deleted by close(). One timer per connection bounds the waiting states. setTls() has to come
 * before the first client, because the certificate is read when a handshake starts.
 */
#include "HttpTransport.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <limits>

#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace Service {

namespace {

// Caps what the socket buffers for one client; once full, further data waits in the network until
// the connection reads again.
constexpr qint64 kReadBufferBytes = 256 * 1024;
// Counts header fields only; parseHead adds one for the request line, so 101 lines pass and 102
// give 431.
constexpr int kMaxHeaderLines = 100;
// How long an orderly close may take to flush its last bytes before the socket is aborted.
constexpr int kClosingGraceMs = 5000;
// After an error the rest of what the client sends is read and dropped for a while,
// so that closing does not reset the connection before the client read the answer.
constexpr int kLingerIdleMs = 1000;
// Bounds on the whole lingering phase, in time and in bytes. Without them a client that keeps
// sending would restart the idle timer for good.
constexpr qint64 kLingerMaxMs = 10000;
constexpr qint64 kLingerMaxBytes = 64LL * 1024 * 1024;

// Spells out the ASCII ranges instead of using isalnum(), whose result depends on the locale.
bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    default:
        return false;
    }
}

// An empty text is no token, which is how a request line starting with a space gets refused.
bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (!isTokenChar(c))
            return false;
    return true;
}

// A field value may hold visible characters, spaces, tabs and obs-text; no other control byte.
bool isFieldValue(const QByteArray &text)
{
    for (const char ch : text) {
        // Where char is signed, a byte from 0x80 up would be negative and fail the < 0x20 test;
        // the cast keeps such bytes allowed.
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return false;
    }
    return true;
}

// Strips spaces and tabs only. QByteArray::trimmed() would also remove other control whitespace,
// which has to stay in place so that isFieldValue can refuse it.
QByteArray trimmedOws(const QByteArray &text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && (text[from] == ' ' || text[from] == '\t'))
        ++from;
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t'))
        --to;
    return text.mid(from, to - from);
}

// Compares whole comma-separated items, ignoring case: "keep-alive, Upgrade" contains "upgrade"
// but not "keep".
bool hasToken(const QByteArray &list, const char *token)
{
    for (const QByteArray &part : list.split(','))
        if (trimmedOws(part).compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Method names are case-sensitive, so "get" becomes Other. The text as received stays available in
// m_methodText.
HttpRequest::Method methodOf(const QByteArray &m)
{
    using M = HttpRequest::Method;
    if (m == "GET")
        return M::Get;
    if (m == "POST")
        return M::Post;
    if (m == "PUT")
        return M::Put;
    if (m == "DELETE")
        return M::Delete;
    if (m == "HEAD")
        return M::Head;
    if (m == "OPTIONS")
        return M::Options;
    if (m == "PATCH")
        return M::Patch;
    return M::Other;
}

// An unlisted status still needs some phrase on the status line, hence the neutral default. fail()
// also puts the phrase into a JSON string unescaped, so a new entry must not contain quotes or
// backslashes.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

// Key that ties a QWebSocket back to the QSslSocket beneath it, since QWebSocket does not expose
// that socket. Insertion and lookup must build it the same way.
QString peerKey(const QHostAddress &address, quint16 port)
{
    return address.toString() + QLatin1Char('|') + QString::number(port);
}

} // namespace

// Returns the first match when a field is repeated. Empty means absent or present without a value;
// hasHeader() tells the two apart.
QByteArray HttpRequest::value(const QByteArray &name) const
{
    for (const auto &h : m_headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

bool HttpRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : m_headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Parses a header section given without its closing blank line. Returns 0 on success, otherwise
// the HTTP status to answer with. After a failure the request and the out parameters may be only
// partly set, so the result must be checked before they are used.
int HttpRequest::parseHead(const QByteArray &section, HttpRequest *request, qint64 *bodyLength, bool *keepAlive)
{
    const QList<QByteArray> lines = section.split('\n');
    if (lines.size() > kMaxHeaderLines + 1)
        return 431;
    QList<QByteArray> clean;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        // Every line ends in CRLF (the last one's CR was cut with the blank line).
        if (i + 1 < lines.size()) {
            if (!line.endsWith('\r'))
                return 400;
            line.chop(1);
        }
        // A CR left over here stands in the middle of a line. Refusing it, like NUL, keeps one
        // line from being read as two by some other parser.
        if (line.contains('\r') || line.contains('\0'))
            return 400;
        clean << line;
    }

    // Splitting on single spaces means that a doubled space yields a fourth, empty part and fails
    // the count.
    const QList<QByteArray> parts = clean.first().split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty())
        return 400;
    // The target must be visible ASCII; anything else has to arrive percent-encoded.
    for (const char ch : parts[1]) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7f)
            return 400;
    }
    const QByteArray &version = parts[2];
    // Checks the shape first, so that the two errors stay distinct: "HTTP/2" is too short and
    // gives 400, while "HTTP/2.0" is well formed but unsupported and gives 505.
    if (version.size() != 8 || !version.startsWith("HTTP/") || version[6] != '.')
        return 400;
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return 505;
    const bool http10 = version == "HTTP/1.0";
    request->m_methodText = parts[0];
    request->m_method = methodOf(parts[0]);

    int hosts = 0, lengths = 0;
    bool transferEncoding = false;
    QByteArray lengthText;
    for (qsizetype i = 1; i < clean.size(); ++i) {
        const QByteArray &line = clean[i];
        if (line.startsWith(' ') || line.startsWith('\t'))
            return 400; // folded lines are not accepted
        // Zero means an empty name, -1 no colon at all.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return 400;
        const QByteArray name = line.left(colon);
        // Also refuses a space before the colon: in "Host : a" the name would be "Host ", which is
        // no token.
        if (!isToken(name))
            return 400;
        const QByteArray value = trimmedOws(line.mid(colon + 1));
        if (!isFieldValue(value))
            return 400;
        if (name.compare("Host", Qt::CaseInsensitive) == 0)
            ++hosts;
        else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            ++lengths;
            lengthText = value;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            transferEncoding = true;
        request->m_headers.append({name, value});
    }
    // HTTP/1.1 needs exactly one Host field; HTTP/1.0 may leave it out.
    if (hosts > 1 || (!http10 && hosts == 0))
        return 400;
    // Two lengths (even equal ones) or a length beside a transfer coding are how
    // requests get smuggled: refused.
    if (lengths > 1 || (lengths == 1 && transferEncoding))
        return 400;
    // No transfer coding is decoded, so the end of such a body could not be found. A body needs a
    // Content-Length.
    if (transferEncoding)
        return 501;
    *bodyLength = 0;
    if (lengths == 1) {
        if (lengthText.isEmpty())
            return 400;
        // Tested digit by digit because toLongLong() would also take a sign, as in "+5".
        for (const char c : lengthText)
            if (c < '0' || c > '9')
                return 400;
        // Any 18-digit number fits in qint64, whose maximum has 19 digits. Longer texts are not
        // converted but count as the maximum, so the body limit check refuses them with 413
        // instead of an overflow passing as a small number.
        bool ok = false;
        *bodyLength = lengthText.size() > 18 ? std::numeric_limits<qint64>::max() : lengthText.toLongLong(&ok);
        if (lengthText.size() <= 18 && !ok)
            return 400;
    }

    // HTTP/1.1 connections persist unless the client says "close"; HTTP/1.0 ones end unless it
    // says "keep-alive".
    const QByteArray connection = request->value("Connection");
    *keepAlive = http10 ? hasToken(connection, "keep-alive") : !hasToken(connection, "close");

    const QByteArray &target = parts[1];
    QUrl url;
    // A target that is only a path gets a fixed scheme and host, so m_url is a full URL; the Host
    // field's value plays no part. "/a?b=1" gives the path "/a" and the query "b=1", split at the
    // first '?'.
    if (target.startsWith('/')) {
        const qsizetype q = target.indexOf('?');
        url.setScheme(QStringLiteral("https"));
        url.setHost(QStringLiteral("localhost"));
        url.setPath(QString::fromLatin1(q < 0 ? target : target.left(q)), QUrl::StrictMode);
        if (q >= 0)
            url.setQuery(QString::fromLatin1(target.mid(q + 1)), QUrl::StrictMode);
    } else if (target.startsWith("https://") || target.startsWith("http://")) {
        url = QUrl::fromEncoded(target, QUrl::StrictMode);
    } else if (target == "*" && request->m_method == HttpRequest::Method::Options) {
        // The "*" form addresses the server as a whole and is accepted for OPTIONS only; the
        // resulting URL has an empty path.
        url = QUrl(QStringLiteral("https://localhost"));
    } else {
        return 400;
    }
    // Strict mode leaves the URL invalid on bad encoding, which is caught here for all target
    // forms.
    if (!url.isValid())
        return 400;
    request->m_url = url;
    return 0;
}

// ---------------------------------------------------------------- one connection

class HttpConnection : public QObject
{
public:
    // The usual round is Handshake, then Idle, Header, Body, Handling and back to Idle. Body is
    // entered even for a request without one. An error leads to Lingering and then Closing; an
    // answer without keep-alive goes straight to Closing.
    enum class State { Handshake, Idle, Header, Body, Handling, Lingering, Closing };

    HttpConnection(HttpTransport *transport, QSslSocket *socket)
        : t(transport), socket(socket), peer(socket->peerAddress())
    {
        // The socket dies with this object unless upgrade() takes it away first.
        socket->setParent(this);
        socket->setReadBufferSize(kReadBufferBytes);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { onTimeout(); });
        QObject::connect(socket, &QSslSocket::encrypted, this, [this] {
            // Frees the handshake slot first, then arms the first-request deadline over the idle
            // one that enter() set. The read is called by hand because request bytes may already
            // have arrived along with the end of the handshake.
            t->handshakeDone(this);
            enter(State::Idle);
            // A new connection owes its first request soon; only a used one may idle longer.
            timer.start(t->m_limits.headerTimeoutMs);
            onReadyRead();
        });
        QObject::connect(socket, &QSslSocket::readyRead, this, [this] { onReadyRead(); });
        QObject::connect(socket, &QSslSocket::disconnected, this, [this] { finish(); });
        QObject::connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            // An error on a socket that is still connected is left to the timers and the
            // disconnected signal.
            if (this->socket && this->socket->state() != QAbstractSocket::ConnectedState)
                finish();
        });
        enter(State::Handshake);
    }

    State state = State::Handshake;
    HttpTransport *t;
    QPointer<QSslSocket> socket;
    QHostAddress peer;
    QTimer timer;
    HttpRequest request;
    // Body length announced by the current request; readBody() compares the received size with it.
    qint64 expected = 0;
    bool keepAlive = true;
    // Set once the connection has left the transport's lists or is being torn down; from then on
    // finish(), onReadyRead() and respond() do nothing.
    bool finished = false;
    QElapsedTimer lingerClock;
    qint64 drained = 0;

    // The only place where the state changes. Each state arms its own deadline, and starting the
    // timer again replaces the previous one, so a caller wanting another deadline must set it
    // after this call.
    void enter(State s)
    {
        state = s;
        const auto &l = t->m_limits;
        switch (s) {
        case State::Handshake:
            timer.start(l.handshakeTimeoutMs);
            break;
        case State::Idle:
            timer.start(l.idleTimeoutMs);
            break;
        case State::Header:
            timer.start(l.headerTimeoutMs);
            break;
        case State::Body:
            timer.start(l.bodyTimeoutMs);
            break;
        case State::Handling:
            timer.stop();
            break; // an answer may be held for as long as a test needs
        case State::Lingering:
            timer.start(kLingerIdleMs);
            break;
        case State::Closing:
            timer.start(kClosingGraceMs);
            break;
        }
    }

    void onTimeout()
    {
        switch (state) {
        case State::Handshake:
            return drop(QStringLiteral("handshake timeout"));
        case State::Idle:
            // Nothing was asked, so there is nothing to answer: the connection just ends.
            return closeNow();
        case State::Header:
            return fail(408, QStringLiteral("header timeout"));
        case State::Body:
            return fail(408, QStringLiteral("body timeout"));
        case State::Handling:
            return;
        case State::Lingering:
            return closeAfterWrite();
        case State::Closing:
            return closeNow();
        }
    }

    // Closed for breaking a limit, with nothing more said.
    void drop(const QString &why)
    {
        Q_EMIT t->dropped(why, peer);
        closeNow();
    }

    void closeNow()
    {
        // abort() can emit disconnected and so run finish() from inside this call. The explicit
        // finish() covers the case where no signal comes, and the flag makes the second run
        // harmless.
        if (socket)
            socket->abort();
        finish();
    }

    void finish()
    {
        if (finished)
            return;
        finished = true;
        timer.stop();
        t->forget(this);
        // Deferred, because this usually runs inside a signal of the socket or timer that this
        // object owns.
        deleteLater();
    }

    // Answers with an error and closes; what the client still sends is read and dropped.
    void fail(int status, const QString &why)
    {
        // Only broken limits are reported through the signal; malformed requests are just
        // answered.
        if (status == 408 || status == 413 || status == 431)
            Q_EMIT t->dropped(why, peer);
        // Must precede send(), which adds "Connection: close" on the strength of it.
        keepAlive = false;
        HttpResponse r;
        r.status = status;
        r.headers = {{"Content-Type", "application/json"}};
        r.body = "{\"status\":\"error\",\"message\":\"" + reasonPhrase(status) + "\",\"type\":\"\",\"data\":\"\"}";
        send(r, false);
        lingerClock.start();
        drained = 0;
        enter(State::Lingering);
        // Bytes already buffered raise no further readyRead, so the first round is started here.
        drain();
    }

    void drain()
    {
        if (!socket)
            return;
        const qint64 n = socket->bytesAvailable();
        if (n <= 0)
            return;
        socket->skip(n);
        drained += n;
        // Both totals count from fail(): more than 64 MiB dropped, or more than 10 seconds passed,
        // ends the lingering even if data still flows.
        if (drained > kLingerMaxBytes || lingerClock.elapsed() > kLingerMaxMs)
            return closeAfterWrite();
        timer.start(kLingerIdleMs);
    }

    void closeAfterWrite()
    {
        // The state comes first because disconnectFromHost() may complete at once when nothing is
        // left to write; finish() then stops the timer, which must not be started again
        // afterwards.
        enter(State::Closing);
        if (socket) {
            socket->skip(socket->bytesAvailable());
            // Unlike abort(), this lets pending output go out before the connection closes.
            socket->disconnectFromHost();
        }
    }

    void send(const HttpResponse &r, bool head)
    {
        if (!socket)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
        for (const auto &h : r.headers)
            out += h.first + ": " + h.second + "\r\n";
        // These statuses have no body by definition. A length or body sent with them could be
        // taken for the start of the next response.
        const bool noBody = r.status == 204 || r.status == 304 || (r.status >= 100 && r.status < 200);
        // A HEAD answer states the length that GET would have without sending the body: headLength
        // 5000 with an empty body announces 5000. A negative headLength falls back to the body's
        // size.
        if (!noBody)
            out += "Content-Length: " + QByteArray::number(head && r.headLength >= 0 ? r.headLength : r.body.size())
                   + "\r\n";
        if (!keepAlive)
            out += "Connection: close\r\n";
        out += "\r\n";
        if (!head && !noBody)
            out += r.body;
        socket->write(out);
    }

    // Entry point for incoming bytes, called by the socket's signal, after the handshake and after
    // an answer when a further request is waiting.
    void onReadyRead()
    {
        if (!socket || finished)
            return;
        if (state == State::Closing) {
            socket->skip(socket->bytesAvailable());
            return;
        }
        if (state == State::Lingering)
            return drain();
        if (state == State::Handshake || state == State::Handling)
            return; // what comes meanwhile waits in the (bounded) buffer
        // readHeader() moves on to Body when it succeeds, so a body that came in the same packet
        // is read by the check below without waiting for another signal.
        if (state == State::Idle || state == State::Header) {
            if (!readHeader())
                return;
        }
        if (state == State::Body)
            readBody();
    }

    // True when a request's header section was read and its body is next.
    bool readHeader()
    {
        const auto &l = t->m_limits;
        // A blank line before a request line is ignored.
        while (socket->bytesAvailable() >= 2 && socket->peek(2) == "\r\n")
            socket->skip(2);
        const qint64 available = socket->bytesAvailable();
        if (available == 0)
            return false;
        // Done once per request, so the header deadline runs from the first byte and sending one
        // byte at a time does not extend it.
        if (state == State::Idle)
            enter(State::Header);
        // Peeked, not read: an upgrade hands the bytes on untouched.
        const QByteArray data = socket->peek(std::min<qint64>(available, l.maxHeaderBytes + 4));
        // The four extra bytes peeked leave room for the blank line after a section of the largest
        // size. While it is missing the data stays in the socket, and the next call searches it
        // again from the start.
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end < 0) {
            if (data.size() >= l.maxHeaderBytes)
                fail(431, QStringLiteral("header too large"));
            else if (data.contains('\0'))
                fail(400, QStringLiteral("NUL in the header"));
            return false;
        }
        // Clears what the previous request on this connection left, since parseHead appends to the
        // header list.
        request = HttpRequest();
        request.m_remote = peer;
        const int status = parseHeader(data.left(end));
        if (status != 0) {
            fail(status, QStringLiteral("malformed request"));
            return false;
        }
        if (request.m_method == HttpRequest::Method::Get && hasToken(request.value("Upgrade"), "websocket")) {
            // With WebSockets switched off, an upgrade request is cut off without an answer.
            if (!t->m_webSockets) {
                closeNow();
                return false;
            }
            // The timer must not fire any more: from here the socket is no longer this object's.
            // The header section is still unread, because QWebSocketServer parses it itself.
            timer.stop();
            t->upgrade(this, socket);
            return false;
        }
        // Consumes the section and its blank line, so the next byte is the first of the body.
        socket->skip(end + 4);

        // The limit may depend on the request, so it is asked for once the header is known.
        // Without a callback it is 0 and any body is refused.
        const qint64 limit = t->m_bodyLimit ? t->m_bodyLimit(request) : 0;
        if (expected > 0 && (limit < 0 || expected > limit)) {
            fail(413, QStringLiteral("body over the limit"));
            return false;
        }
        // Sent only after the length was accepted, so a client that waits for permission does not
        // upload a body that would be refused.
        if (expected > 0 && hasToken(request.value("Expect"), "100-continue"))
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        // Comes after the limit check, so an announced length cannot by itself cause a huge
        // allocation.
        request.m_body.reserve(expected);
        enter(State::Body);
        return true;
    }

    int parseHeader(const QByteArray &section) { return HttpRequest::parseHead(section, &request, &expected, &keepAlive); }

    void readBody()
    {
        // Zero when no body was announced; the request then goes straight to the handler.
        const qint64 want = expected - request.m_body.size();
        if (want > 0) {
            // Reads no further than this body's end; a pipelined request behind it stays in the
            // socket.
            const QByteArray chunk = socket->read(want);
            if (chunk.isEmpty())
                return;
            request.m_body.append(chunk);
            // Restarted with each chunk: the deadline limits the pause between chunks, not the
            // whole upload.
            timer.start(t->m_limits.bodyTimeoutMs);
            if (request.m_body.size() < expected)
                return;
        }
        // Set before the handler runs, because it may answer at once and respond() accepts answers
        // in this state only.
        enter(State::Handling);
        HttpResponder responder;
        responder.m_connection = this;
        // Kept in the responder so that an answer given later still knows to leave out the body.
        responder.m_head = request.m_method == HttpRequest::Method::Head;
        if (t->m_handler) {
            t->m_handler(request, responder);
        } else {
            HttpResponse missing;
            missing.status = 404;
            respond(missing, responder.m_head);
        }
    }

    // Sends the answer and decides what becomes of the connection. Called outside Handling, for
    // example a second time for the same request, it does nothing.
    void respond(const HttpResponse &response, bool head)
    {
        if (!socket || finished || state != State::Handling)
            return;
        send(response, head);
        // Frees the request's body now instead of holding it through the idle time.
        request = HttpRequest();
        if (!keepAlive)
            return closeAfterWrite();
        // The follow-up read is queued, not called, because this function can run inside
        // readBody(); a direct call would nest one handler in the next for each pipelined request.
        enter(State::Idle);
        // A pipelined request may already wait in the buffer.
        if (socket->bytesAvailable() > 0)
            QTimer::singleShot(0, this, [this] { onReadyRead(); });
    }
};

// Handlers may keep a responder and answer later. If the pointer to the connection has become null
// by then, the answer is dropped.
void HttpResponder::send(const HttpResponse &response) const
{
    if (auto *c = static_cast<HttpConnection *>(m_connection.data()))
        c->respond(response, m_head);
}

// ---------------------------------------------------------------- the listening side

class HttpTransport::Server : public QTcpServer
{
public:
    explicit Server(HttpTransport *t) : t(t) {}
    HttpTransport *t;

protected:
    // A handshake in progress never holds up accepting the next one, up to the bound.
    void incomingConnection(qintptr descriptor) override { t->incoming(descriptor); }
};

HttpTransport::HttpTransport(QObject *parent) : QObject(parent)
{
    m_trimTimer.setSingleShot(true);
    m_trimTimer.setInterval(1000);
    connect(&m_trimTimer, &QTimer::timeout, this, [] {
#ifdef __GLIBC__
        // Returns free heap pages to the system. This is a glibc function; elsewhere the timer
        // fires without effect.
        malloc_trim(0);
#endif
    });
}

HttpTransport::~HttpTransport()
{
    close();
}

// Takes effect for handshakes started later; connections already open keep the certificate they
// began with.
void HttpTransport::setTls(const QSslCertificate &certificate, const QSslKey &key)
{
    m_certificate = certificate;
    m_key = key;
}

// Returns the port actually bound, which matters when 0 is passed to let the system choose, or 0
// on failure. Calling it again first closes everything the previous call opened.
quint16 HttpTransport::listen(const QHostAddress &address, quint16 port)
{
    close();
    m_server = std::make_unique<Server>(this);
    // Non-secure because TLS has already been handled by the QSslSocket. This server does not
    // listen itself; it gets its sockets from upgrade().
    m_wsServer = std::make_unique<QWebSocketServer>(QStringLiteral("kavrel"), QWebSocketServer::NonSecureMode);
    m_wsServer->setHandshakeTimeout(m_limits.headerTimeoutMs);
    connect(m_wsServer.get(), &QWebSocketServer::newConnection, this, [this] {
        while (m_wsServer && m_wsServer->hasPendingConnections()) {
            QWebSocket *ws = m_wsServer->nextPendingConnection();
            if (!ws)
                continue;
            // From here the socket belongs to the QWebSocket.
            const QString key = peerKey(ws->peerAddress(), ws->peerPort());
            // The mark tells close() and the disconnected handler in upgrade() to leave the
            // deletion to the QWebSocket.
            if (QSslSocket *s = m_upgraded.value(key))
                s->setProperty("kavrelClaimed", true);
            Q_EMIT newWebSocket(ws);
        }
    });
    // Room for a crowd to wait while the handshakes in progress are at their bound.
    m_server->setListenBacklogSize(1024);
    if (!m_server->listen(address, port)) {
        m_server.reset();
        m_wsServer.reset();
        return 0;
    }
    return m_server->serverPort();
}

void HttpTransport::close()
{
    if (m_server)
        m_server->close();
    // Works on a copy so that the loop does not depend on the member list while connections are
    // torn down.
    const auto all = m_connections;
    for (HttpConnection *c : all) {
        // Set before abort(), whose disconnected signal would otherwise run finish() and schedule
        // a second deletion of an object deleted right here.
        c->finished = true;
        c->timer.stop();
        if (c->socket)
            c->socket->abort();
        delete c;
    }
    m_connections.clear();
    m_handshaking.clear();
    // These descriptors have no socket object yet, so nothing else would close them.
    for (qintptr descriptor : std::as_const(m_waiting))
        ::close(int(descriptor));
    m_waiting.clear();
    // Sockets claimed by a QWebSocket outlive this call; those still in their upgrade handshake
    // have no owner and are deleted.
    for (const auto &s : std::as_const(m_upgraded))
        if (s && !s->property("kavrelClaimed").toBool())
            s->deleteLater();
    m_upgraded.clear();
    m_server.reset();
    m_wsServer.reset();
}

void HttpTransport::incoming(qintptr descriptor)
{
    // No fixed share per address: every local client comes from 127.0.0.1. Past the
    // bound the server stops accepting, so a crowd waits in the kernel's backlog (not in
    // this process) rather than pushing out handshakes that were nearly done; a silent
    // one holds its place only until the handshake deadline.
    if (m_handshaking.size() >= std::max(1, m_limits.maxPendingHandshakes) || !m_waiting.isEmpty()) {
        // The server can hand over a descriptor even at the bound, so it is kept here. Testing for
        // a non-empty list as well keeps arrival order: a newcomer does not overtake those
        // waiting.
        m_waiting.append(descriptor);
        if (m_server)
            m_server->pauseAccepting();
        return;
    }
    startHandshake(descriptor);
    // With a bound of 2, the second handshake pauses accepting; admitWaiting() resumes it once a
    // slot is free.
    if (m_server && m_handshaking.size() >= std::max(1, m_limits.maxPendingHandshakes))
        m_server->pauseAccepting();
}

void HttpTransport::startHandshake(qintptr descriptor)
{
    auto *socket = new QSslSocket;
    // On failure no connection object exists and no slot was taken, so only the socket and the
    // descriptor need clearing up.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return;
    }
    // Push frames are small and a client waits on each (call signals most): no Nagle
    // delay behind a delayed ACK.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Created before encryption starts, so that its signal handlers and handshake deadline are
    // already in place.
    auto *c = new HttpConnection(this, socket);
    m_connections.append(c);
    m_handshaking.append(c);

    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(m_certificate);
    config.setPrivateKey(m_key);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    // Clients are not asked for a certificate.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(config);
    socket->startServerEncryption();
}

// Frees a handshake slot, whether the handshake succeeded or the connection ended during it. For a
// connection already past its handshake the removal finds nothing, so forget() can call this every
// time.
void HttpTransport::handshakeDone(HttpConnection *c)
{
    if (!m_handshaking.removeOne(c))
        return;
    // Called from the connection's own signals: the next one starts on a later pass.
    QMetaObject::invokeMethod(this, [this] { admitWaiting(); }, Qt::QueuedConnection);
}

void HttpTransport::admitWaiting()
{
    // At least 1, so a limit of zero or below cannot stop the service from admitting anyone.
    const int bound = std::max(1, m_limits.maxPendingHandshakes);
    // The size is read anew each round, because startHandshake() can fail without taking a slot.
    while (!m_waiting.isEmpty() && m_handshaking.size() < bound)
        startHandshake(m_waiting.takeFirst());
    if (m_server && m_waiting.isEmpty() && m_handshaking.size() < bound)
        m_server->resumeAccepting();
}

void HttpTransport::forget(HttpConnection *c)
{
    handshakeDone(c);
    m_connections.removeOne(c);
    // Thousands of closed connections leave free pages all over the heap; hand them back
    // once the burst is over, so the process returns to its idle size.
    scheduleTrim();
}

// Moves the socket from its HttpConnection to the WebSocket server. The signals and the parent
// must be cut first, or the socket would still drive the old connection and be destroyed with it.
void HttpTransport::upgrade(HttpConnection *c, QSslSocket *socket)
{
    c->finished = true;
    QObject::disconnect(socket, nullptr, c, nullptr);
    socket->setParent(nullptr);
    forget(c);
    // Deferred, because the call comes from the connection's own readHeader().
    c->deleteLater();
    if (!m_wsServer) {
        socket->deleteLater();
        return;
    }
    const QString key = peerKey(socket->peerAddress(), socket->peerPort());
    // Registered before handleConnection(), since the newConnection handler looks the socket up by
    // this key.
    m_upgraded.insert(key, socket);
    connect(socket, &QObject::destroyed, this, [this, key] {
        // Removes the entry only if it no longer points to a socket: a new connection from the
        // same address and port may have replaced it.
        auto it = m_upgraded.find(key);
        if (it != m_upgraded.end() && !*it)
            m_upgraded.erase(it);
    });
    // A handshake that fails or times out leaves the socket with nobody to delete it.
    connect(socket, &QAbstractSocket::disconnected, this, [socket] {
        if (!socket->property("kavrelClaimed").toBool())
            socket->deleteLater();
    });
    m_wsServer->handleConnection(socket);
}

// Counts handshakes in progress, not the descriptors still waiting for a slot.
int HttpTransport::pendingHandshakes() const
{
    return int(m_handshaking.size());
}

// Bytes queued for this client, both not yet encrypted and encrypted but not yet written. -1 means
// the socket is not known here, for instance after close().
qint64 HttpTransport::pendingBytes(const QWebSocket *ws) const
{
    if (!ws)
        return -1;
    const QSslSocket *s = m_upgraded.value(peerKey(ws->peerAddress(), ws->peerPort()));
    if (!s)
        return -1;
    return s->bytesToWrite() + s->encryptedBytesToWrite();
}

bool HttpTransport::enforceSendLimit(QWebSocket *ws)
{
    const qint64 pending = pendingBytes(ws);
    // An unknown socket reports -1 and so passes under any limit from zero up.
    if (pending <= m_limits.maxSendBufferBytes)
        return false;
    Q_EMIT dropped(QStringLiteral("send buffer over the limit"), ws->peerAddress());
    // Aborted rather than closed, since an orderly close would have to wait behind the data the
    // client is not taking.
    ws->abort();
    return true;
}

} // namespace Service
