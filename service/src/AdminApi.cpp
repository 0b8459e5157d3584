// Test controls over HTTP, for tools outside the process: loopback only, off unless
// the service was started with them, and each call carries the token of admin.token.
#include "LocalService_p.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace Service {

namespace {

// Lets a local tool inspect and steer the running service through JSON requests. A request must
// pass three gates in order: controls enabled and a loopback peer, the matching token, then a
// readable body if it is a POST. After that the path selects a branch that calls the public
// methods of q and usually reports a count. A branch that does not return, such as a known path
// with the wrong method, falls through to the 404 at the end.
bool sameSecret(const QByteArray &a, const QByteArray &b)
{
    // Compare digests so the time taken says nothing about the token.
    return QCryptographicHash::hash(a, QCryptographicHash::Sha256)
           == QCryptographicHash::hash(b, QCryptographicHash::Sha256);
}

} // namespace

HttpReply LocalServicePrivate::handleAdmin(const HttpRequest &request, const QString &path)
{
    // The answer is the same 404 as for an unknown path, so it does not reveal that the controls
    // exist.
    if (!opt.admin || adminToken.isEmpty() || !request.remoteAddress().isLoopback())
        return fail(404, QStringLiteral("Not found"));
    QByteArray token;
    // If the header is repeated, the last one counts. Without it the token stays empty and cannot
    // match, as an empty adminToken was turned away above.
    for (const auto &h : request.headers())
        if (h.first.compare("X-Admin-Token", Qt::CaseInsensitive) == 0)
            token = h.second;
    if (!sameSecret(token, adminToken.toLatin1()))
        return fail(403, QStringLiteral("Forbidden"));

    const auto method = request.method();
    const bool isPost = method == HttpRequest::Method::Post;
    // Stays empty for GET and DELETE, so lookups in it give their defaults.
    QJsonObject in;
    if (isPost) {
        // Checked before parsing. Twice the frame limit leaves room for a frame whose quotes are
        // escaped inside the request's JSON.
        if (request.body().size() > opt.maxFrameBytes * 2)
            return fail(413, QStringLiteral("Too large"));
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(request.body(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return fail(400, QStringLiteral("The body must be a JSON object"));
        in = doc.object();
    }
    // Accepts the id as a JSON number or as text.
    const QString userId = in.value(QStringLiteral("user_id")).toVariant().toString();
    auto done = [](const QJsonObject &data = {}) { return ok(data); };

    if (path == QLatin1String("/admin/log")) {
        if (method == HttpRequest::Method::Get)
            return done({{QStringLiteral("requests"), requests}, {QStringLiteral("frames"), q->frameLog()}});
        if (method == HttpRequest::Method::Delete) {
            q->clearLogs();
            return done();
        }
    } else if (isPost && path == QLatin1String("/admin/push")) {
        // "text" wins when both fields are present. It goes out as the string given, so a test can
        // also push something that is not a JSON object.
        const int n = in.contains(QStringLiteral("text"))
                          ? q->pushText(userId, in.value(QStringLiteral("text")).toString())
                          : q->pushFrame(userId, in.value(QStringLiteral("frame")).toObject());
        return done({{QStringLiteral("sockets"), n}});
    } else if (isPost && path == QLatin1String("/admin/close")) {
        // With "abort" true the code is ignored. Otherwise a missing code means a normal closure,
        // 1000.
        const int n = in.value(QStringLiteral("abort")).toBool()
                          ? q->abortSockets(userId)
                          : q->closeSockets(
                              userId, static_cast<QWebSocketProtocol::CloseCode>(
                                          in.value(QStringLiteral("code")).toInt(QWebSocketProtocol::CloseCodeNormal)));
        return done({{QStringLiteral("sockets"), n}});
    } else if (isPost && path == QLatin1String("/admin/pings")) {
        // Each setting changes only if its field is present, so one call can set either or both.
        if (in.contains(QStringLiteral("paused")))
            q->setPingsPaused(in.value(QStringLiteral("paused")).toBool());
        if (in.contains(QStringLiteral("interval_ms")))
            q->setPingInterval(in.value(QStringLiteral("interval_ms")).toInt());
        return done();
    } else if (isPost && path == QLatin1String("/admin/handshakes")) {
        // Leaving out "refuse" reads as false and so turns the refusal off.
        q->setRefuseHandshakes(in.value(QStringLiteral("refuse")).toBool());
        return done();
    } else if (path == QLatin1String("/admin/script")) {
        if (method == HttpRequest::Method::Delete) {
            q->clearScriptedReplies();
            return done();
        }
        if (isPost) {
            LocalService::ScriptedReply s;
            s.path = in.value(QStringLiteral("path")).toString();
            s.method = in.value(QStringLiteral("method")).toString();
            // toInt() falls back to its default for a wrong type as well as a missing field, so
            // the text "404" gives status 200 here.
            s.status = in.value(QStringLiteral("status")).toInt(200);
            s.body = in.value(QStringLiteral("body")).toObject();
            s.rawBody = in.value(QStringLiteral("raw_body")).toString().toUtf8();
            // Without this field the reply keeps the content type that ScriptedReply starts with.
            if (in.contains(QStringLiteral("content_type")))
                s.contentType = in.value(QStringLiteral("content_type")).toString().toLatin1();
            s.times = in.value(QStringLiteral("times")).toInt(1);
            // Tested before scriptReply(), so a script with an unusable status is not registered.
            if (s.path.isEmpty() || s.status < 100 || s.status > 599)
                return fail(400, QStringLiteral("\"path\" and a valid \"status\" are needed"));
            q->scriptReply(s);
            return done();
        }
    } else if (isPost && path == QLatin1String("/admin/revoke")) {
        return done({{QStringLiteral("sessions"), q->revokeSessions(userId)}});
    } else if (isPost && path == QLatin1String("/admin/deliver")) {
        // A refused frame shows nowhere; the caller is told why.
        const QString refused = q->deliverAs(userId, in.value(QStringLiteral("data")).toObject());
        if (!refused.isEmpty())
            return fail(400, refused);
        return done();
    } else if (isPost && path == QLatin1String("/admin/notices")) {
        // A missing count sets 0, and the number is shown unless "show_num" is false.
        q->setNoticeCount(userId, in.value(QStringLiteral("count")).toInt(),
                          in.value(QStringLiteral("show_num")).toBool(true));
        return done();
    }
    return fail(404, QStringLiteral("Not found"));
}

} // namespace Service
