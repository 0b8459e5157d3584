// The REST interface under "/api/v1/user/" and the uploaded files under "/files/".
#include "LocalService_p.h"

#include "crypto/Envelope.h"
#include "PasswordHash.h"
#include "ServiceTexts.h"
#include "crypto/Crypto.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

namespace Service {

namespace {

constexpr QLatin1String kApiPrefix("/api/v1/user/");
constexpr int kCatchUpBatch = 1000;
// Counted per combination of purpose, country and phone, because that is the key of smsCodes.
constexpr qint64 kSmsResendMs = 60 * 1000;
constexpr qint64 kSmsLifetimeMs = 10 * 60 * 1000;
// Five guesses are compared with the code; a sixth call discards it, even when that guess is
// right.
constexpr int kSmsAttempts = 5;
constexpr qint64 kMaxAvatarBytes = 8 * 1024 * 1024;
// Room for the boundaries, part headers and small fields around a file. An 8 MiB image may thus
// come in a body of up to 8388608 + 65536 = 8454144 bytes without being refused before the image
// itself is measured.
constexpr qint64 kMultipartSlack = 64 * 1024;

using Method = HttpRequest::Method;

// The names go into the request log and are compared with the method of a scripted reply. Methods
// without a case of their own share "OTHER".
QString methodName(Method m)
{
    switch (m) {
    case Method::Get:
        return QStringLiteral("GET");
    case Method::Put:
        return QStringLiteral("PUT");
    case Method::Delete:
        return QStringLiteral("DELETE");
    case Method::Post:
        return QStringLiteral("POST");
    case Method::Head:
        return QStringLiteral("HEAD");
    case Method::Options:
        return QStringLiteral("OPTIONS");
    case Method::Patch:
        return QStringLiteral("PATCH");
    default:
        return QStringLiteral("OTHER");
    }
}

// Tells a header that is absent from one sent with an empty value; header() returns an empty array
// for both.
bool hasHeader(const HttpRequest &request, const char *name)
{
    for (const auto &h : request.headers())
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// With a repeated header the first one counts. Names are compared without regard to case, as HTTP
// requires.
QByteArray header(const HttpRequest &request, const char *name)
{
    for (const auto &h : request.headers())
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

// Fields whose values never reach the request log.
bool secretField(const QString &name)
{
    static const QStringList names{QStringLiteral("password"),     QStringLiteral("confirm_password"),
                                   QStringLiteral("old_password"), QStringLiteral("sms_code"),
                                   QStringLiteral("code"),         QStringLiteral("device_id"),
                                   QStringLiteral("push_token"),   QStringLiteral("token")};
    return names.contains(name);
}

// Keeps the headers in the order received but masks credentials. An empty Authorization or a bare
// "Bearer" stays readable, which shows in the log that the client called without a token.
QJsonArray loggedHeaders(const HttpRequest &request)
{
    QJsonArray out;
    for (const auto &h : request.headers()) {
        QString value = QString::fromUtf8(h.second);
        if (h.first.compare("authorization", Qt::CaseInsensitive) == 0)
            value = value.trimmed() == QLatin1String("Bearer") || value.isEmpty() ? value
                                                                                  : QStringLiteral("Bearer <redacted>");
        else if (h.first.compare("cookie", Qt::CaseInsensitive) == 0)
            value = QStringLiteral("<redacted>");
        out.append(QJsonArray{QString::fromUtf8(h.first), value});
    }
    return out;
}

// A file is logged by name and size, without its content. A plain value is cut to its first 512
// bytes, so that a long text does not fill the log.
QJsonArray loggedFields(const Multipart::Form &form)
{
    QJsonArray out;
    for (const Multipart::Part &p : form.parts) {
        if (p.isFile)
            out.append(QJsonObject{{QStringLiteral("name"), p.name},
                                   {QStringLiteral("file"), p.fileName},
                                   {QStringLiteral("size"), qint64(p.data.size())}});
        else
            out.append(
                QJsonObject{{QStringLiteral("name"), p.name},
                            {QStringLiteral("value"), secretField(p.name) ? QStringLiteral("<redacted>")
                                                                          : QString::fromUtf8(p.data.left(512))}});
    }
    return out;
}

// The result becomes the last segment of the file's address, so it must hold no slash and nothing
// that needs percent-encoding. Characters outside ASCII letters, digits, ".", "-" and "_" turn
// into "_": "my photo.png" becomes "my_photo.png".
QString sanitizedFileName(const QString &name)
{
    QString base = QFileInfo(name).fileName();
    QString out;
    for (const QChar c : base)
        out += (c.unicode() < 0x80
                && (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('_')))
                   ? c
                   : QLatin1Char('_');
    // Leading dots go, so ".config" becomes "config". A name made of dots alone ends up empty and
    // falls back to "file" below.
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    // Shortens to 80 characters but keeps an extension of up to 10, dot included. A name of 100
    // characters ending in ".jpeg" keeps its first 75 and then those 5.
    if (out.size() > 80) {
        const qsizetype dot = out.lastIndexOf(QLatin1Char('.'));
        const QString ext = dot > 0 && out.size() - dot <= 10 ? out.mid(dot) : QString();
        out = out.left(80 - ext.size()) + ext;
    }
    return out.isEmpty() ? QStringLiteral("file") : out;
}

// The purpose is part of the key, so a code sent for registration does not work for a password
// reset. The separators keep country "1" with phone "23456" apart from country "12" with phone
// "3456".
QString smsKey(const QString &type, const QString &country, const QString &phone)
{
    return type + QLatin1Char('|') + country + QLatin1Char('|') + phone;
}

// Judges by the content and not by the file name or the declared type. The list narrows what the
// installed Qt plugins could read, so a format such as SVG is refused even where a plugin exists.
bool isImage(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    static const QList<QByteArray> formats{"png", "jpeg", "jpg", "gif", "webp", "bmp"};
    return reader.canRead() && formats.contains(reader.format().toLower());
}

} // namespace

// ---------------------------------------------------------------- routes

void LocalServicePrivate::buildRoutes()
{
    const auto get = HttpRequest::Methods(Method::Get);
    const auto post = HttpRequest::Methods(Method::Post);
    const auto put = HttpRequest::Methods(Method::Put);
    const auto del = HttpRequest::Methods(Method::Delete);
    // Splits the pattern once, so that matching a request compares segment by segment. In a
    // pattern "{}" stands for one non-empty segment handed to the handler as an argument. A
    // maxBody of -1 means that the limit is worked out from opt.maxUploadBytes at request time.
    auto add = [this](HttpRequest::Methods methods, const char *path, bool auth, Handler handler,
                      qint64 maxBody = 1024 * 1024) {
        routes.append({methods, QString::fromLatin1(path).split(QLatin1Char('/')), auth, maxBody, handler});
    };
    // Must leave room for the multipart framing, or an image just under kMaxAvatarBytes would be
    // refused as a whole request before storeImage() could measure it.
    const qint64 maxAvatar = kMaxAvatarBytes + kMultipartSlack;
    using P = LocalServicePrivate;

    // Before login
    add(post, "login", false, &P::apiLogin);
    add(post, "register", false, &P::apiRegister);
    add(post, "send_sms", false, &P::apiSendSms);
    add(post, "find_password", false, &P::apiFindPassword);
    // Open without a session because registration needs it: apiRegister() accepts an avatar
    // address that was handed out by an earlier upload, at a time when the account does not exist
    // yet.
    add(post, "upload_avatar", false, &P::apiUploadAvatar, maxAvatar);
    // The signed-in account
    add(get, "user/info", true, &P::apiUserInfo);
    add(get, "user/logout", true, &P::apiUserLogout);
    add(get, "user/devices", true, &P::apiDevices);
    add(del, "user/devices/{}", true, &P::apiRemoveDevice);
    add(post, "user/update_name", true, &P::apiUpdateName);
    add(post, "user/update_username", true, &P::apiUpdateUsername);
    add(post, "user/update_homepage", true, &P::apiUpdateHomepage);
    add(post, "user/update_bio", true, &P::apiUpdateBio);
    add(post, "user/upload_avatar", true, &P::apiUserAvatar, maxAvatar);
    add(post, "user/update_password", true, &P::apiUpdatePassword);
    add(post, "user/bind_phone", true, &P::apiBindPhone);
    add(post, "user/remove", true, &P::apiRemoveUser);
    add(post, "user/settings", true, &P::apiUserSettings);
    // Contacts
    add(get, "friend/list", true, &P::apiFriendList);
    add(get, "friend/black_list", true, &P::apiBlackList);
    add(get, "friend/info/{}", true, &P::apiFriendInfo);
    add(post, "friend/search", true, &P::apiFriendSearch);
    add(post, "friend/add", true, &P::apiFriendAdd);
    add(del, "friend/delete/{}", true, &P::apiFriendDelete);
    add(put, "friend/black/{}", true, &P::apiFriendBlack);
    add(put, "friend/black_out/{}", true, &P::apiFriendBlackOut);
    add(put, "friend/top/{}", true, &P::apiFriendTop);
    add(put, "friend/cancel_top/{}", true, &P::apiFriendCancelTop);
    add(put, "friend/remind/{}", true, &P::apiFriendRemind);
    add(put, "friend/cancel_remind/{}", true, &P::apiFriendCancelRemind);
    add(post, "friend/remark", true, &P::apiFriendRemark);
    // Groups, chat files and missed messages
    add(get, "chat/group_list", true, &P::apiGroupList);
    add(post, "chat/create_group", true, &P::apiCreateGroup);
    add(get, "chat/group/{}", true, &P::apiGroup);
    add(get, "chat/group_simple_info/{}", true, &P::apiGroupSimpleInfo);
    // Shares its handler with "chat/group/{}", so a change to apiGroup() shows on both paths.
    add(get, "chat/user_group/{}", true, &P::apiGroup);
    add(get, "chat/group_members", true, &P::apiGroupMembers);
    add(post, "chat/invite_join_group", true, &P::apiInviteJoinGroup);
    add(put, "chat/join_group/{}", true, &P::apiJoinGroup);
    add(put, "chat/out_group/{}", true, &P::apiOutGroup);
    add(put, "chat/stop_group/{}", true, &P::apiStopGroup);
    add(del, "chat/group_member", true, &P::apiRemoveGroupMembers);
    add(put, "chat/set_group_admin", true, &P::apiSetGroupAdmin);
    add(put, "chat/cancel_group_admin", true, &P::apiCancelGroupAdmin);
    add(post, "chat/member_stop_chat", true, &P::apiMemberStopChat);
    add(post, "chat/allow_invite", true, &P::apiGroupAllowInvite);
    add(post, "chat/stop_chat", true, &P::apiGroupStopChat);
    add(post, "chat/need_validate", true, &P::apiGroupNeedValidate);
    add(post, "chat/can_add_friend", true, &P::apiGroupCanAddFriend);
    add(post, "chat/show_nick", true, &P::apiGroupShowNick);
    add(post, "chat/is_top", true, &P::apiGroupIsTop);
    add(post, "chat/remind", true, &P::apiGroupRemind);
    add(post, "chat/nick", true, &P::apiGroupNick);
    add(post, "chat/update_group_name", true, &P::apiGroupName);
    add(post, "chat/title", true, &P::apiGroupRemarkTitle);
    add(post, "chat/update_group_logo/{}", true, &P::apiGroupLogo, maxAvatar);
    add(get, "chat/message", true, &P::apiOfflineMessages);
    // The real limit of an upload is opt.maxUploadBytes, checked against the file.
    add(post, "chat/upload", true, &P::apiChatUpload, -1);
    // Mini-programs, notices, tools and updates
    add(get, "mp/commonly", true, &P::apiMpCommonly);
    add(get, "mp/my_favorite", true, &P::apiMpFavorite);
    add(get, "notify/system", true, &P::apiNotifySystem);
    add(get, "notify/list", true, &P::apiNotifyList);
    add(get, "app_tool/work_screen", true, &P::apiWorkScreen);
    add(get, "app/check_update", true, &P::apiCheckUpdate);
}

// Leaves "data" out when it is null or undefined, which is how apiFriendInfo() reports an unknown
// user. An empty object is kept and is sent as {}.
HttpReply LocalServicePrivate::ok(const QJsonValue &data, const QString &message)
{
    HttpReply reply;
    reply.json = {{QStringLiteral("status"), QStringLiteral("success")}, {QStringLiteral("message"), message}};
    if (!data.isUndefined() && !data.isNull())
        reply.json.insert(QStringLiteral("data"), data);
    return reply;
}

// Errors as the client reads them: "message", "type" ("alert" and "confirm" open
// dialogs) and "data" (the dialog's JSON text); "status" keeps a 401 body from
// passing for a user record.
HttpReply LocalServicePrivate::fail(int status, const QString &message, const QString &type, const QString &data)
{
    HttpReply reply;
    reply.status = status;
    reply.json = {{QStringLiteral("status"), QStringLiteral("error")},
                  {QStringLiteral("message"), message},
                  {QStringLiteral("type"), type},
                  {QStringLiteral("data"), data}};
    return reply;
}

// Picks a handler by path prefix, then flushes, logs and sends. Handlers return their reply
// instead of sending it, which is what lets a failed flush still replace a success with a 500.
void LocalServicePrivate::dispatch(const HttpRequest &request, const HttpResponder &responder)
{
    const QString path = request.url().path();
    // Handed on by reference to handleApi(), which adds headers, fields and the user id. The entry
    // is written after the handler has run, so it can also carry the final status.
    QJsonObject log{{QStringLiteral("time"), now()},
                    {QStringLiteral("method"), methodName(request.method())},
                    {QStringLiteral("path"), path},
                    {QStringLiteral("query"), request.url().query()}};
    HttpReply reply;
    // A handler may throw, as storeUpload() does when it cannot write a file. The caller gets a
    // plain 500 while the reason goes to the console.
    try {
        if (path.startsWith(QLatin1String("/admin/")))
            reply = handleAdmin(request, path);
        else if (path.startsWith(QLatin1String("/files/")))
            reply = handleFile(request, path);
        else if (path.startsWith(kApiPrefix)) {
            // Handlers write their messages in English and the translation happens here, in one
            // place. A scripted reply with a raw body has no JSON message, so the string check
            // skips it.
            reply = handleApi(request, path, log);
            // The reply's message is the service's own text; what else it carries is data.
            const QJsonValue message = reply.json.value(QStringLiteral("message"));
            if (message.isString() && Texts::isChinese(header(request, "Lang")))
                reply.json.insert(QStringLiteral("message"), Texts::say(message.toString(), true));
        }
        else if (path == QLatin1String("/web/echo") && request.method() == Method::Get)
            reply = webEcho(request);
        else if (path.startsWith(QLatin1String("/qr/")))
            reply = handleQrLanding(request, path);
        else
            reply = fail(404, QStringLiteral("Not found"));
    } catch (const std::exception &e) {
        say(QStringLiteral("internal error on %1: %2").arg(path, QString::fromUtf8(e.what())));
        reply = fail(500, QStringLiteral("Internal error"));
    }
    // Nothing is answered before it is durable.
    if (!flush())
        reply = fail(500, QStringLiteral("Internal error"));
    // Requests under "/admin/" are left out of both the request log and the console line.
    if (!path.startsWith(QLatin1String("/admin/"))) {
        log.insert(QStringLiteral("status"), reply.status);
        logRequest(log);
        say(QStringLiteral("%1 %2 %3").arg(methodName(request.method()), path).arg(reply.status));
    }
    // A held reply is parked together with its responder and the HEAD flag, so that it can still
    // be turned into a correct response later.
    if (reply.hold)
        held.append({responder, reply, responder.isHead()});
    else
        responder.send(toResponse(reply, responder.isHead()));
}

// The flag rawSet decides the source of the body, not whether raw is empty: an empty file must be
// sent as zero bytes and not as a JSON object. A contentLength of 0 or more takes precedence for
// HEAD, because handleFile() then leaves raw unfilled; with a negative one the built body is
// measured.
HttpResponse LocalServicePrivate::toResponse(const HttpReply &reply, bool head)
{
    HttpResponse out;
    out.status = reply.status;
    out.body = reply.rawSet ? reply.raw : QJsonDocument(reply.json).toJson(QJsonDocument::Compact);
    out.headers.append({"Content-Type", reply.contentType});
    out.headers.append(reply.headers);
    // A HEAD reply names the length a GET would send, and sends nothing.
    if (head)
        out.headLength = reply.contentLength >= 0 ? reply.contentLength : out.body.size();
    return out;
}

// Works from the address and the method alone, so it needs neither the body nor a session. The
// result is at least 64 KiB, even for an unknown path, and for an avatar upload it is 8454144
// bytes.
qint64 LocalServicePrivate::bodyLimit(const HttpRequest &request) const
{
    // Enough for any error a handler answers to a body it does not take.
    constexpr qint64 kSmallBody = 64 * 1024;
    const QString path = request.url().path();
    if (path.startsWith(QLatin1String("/admin/")))
        return std::max<qint64>(kSmallBody, opt.maxFrameBytes * 2);
    if (!path.startsWith(kApiPrefix))
        return kSmallBody;
    const QStringList segments = path.mid(kApiPrefix.size()).split(QLatin1Char('/'));
    qint64 limit = kSmallBody;
    // Takes the largest limit among the matching routes, where handleApi() stops at the first. The
    // limit found here is therefore no smaller than the one handleApi() applies again to the route
    // it picks.
    for (const Route &r : routes) {
        if (r.segments.size() != segments.size() || !r.methods.testFlag(request.method()))
            continue;
        bool match = true;
        for (qsizetype i = 0; i < segments.size() && match; ++i)
            match = r.segments[i] == QLatin1String("{}") ? !segments[i].isEmpty() : r.segments[i] == segments[i];
        if (match)
            limit = std::max(limit, r.maxBody >= 0 ? r.maxBody : opt.maxUploadBytes + kMultipartSlack);
    }
    return limit;
}

// The order of the checks decides which error a caller sees: scripted reply, route, body size,
// client headers, form, session. A request that is both malformed and signed out gets the 400 and
// not the 401.
HttpReply LocalServicePrivate::handleApi(const HttpRequest &request, const QString &path, QJsonObject &log)
{
    log.insert(QStringLiteral("headers"), loggedHeaders(request));
    const QString method = methodName(request.method());

    // Scripted replies come before the route lookup, so they can answer paths that have no route
    // and skip the header and login checks. The first entry that fits is used.
    for (qsizetype i = 0; i < scripts.size(); ++i) {
        LocalService::ScriptedReply &s = scripts[i];
        // An empty method in the script fits any method; otherwise case does not matter.
        if (s.path != path || (!s.method.isEmpty() && s.method.compare(method, Qt::CaseInsensitive) != 0))
            continue;
        HttpReply reply;
        reply.status = s.status;
        // A non-empty raw body wins over the JSON body of the same script.
        if (!s.rawBody.isEmpty()) {
            reply.raw = s.rawBody;
            reply.rawSet = true;
        } else {
            reply.json = s.body;
        }
        reply.contentType = s.contentType;
        reply.hold = s.hold;
        // What the reply needs is copied before this point, because removeAt() ends the life of
        // the entry that s refers to. An entry with times 2 answers two requests and goes with the
        // second; with 0 it still answers one.
        if (--s.times <= 0)
            scripts.removeAt(i);
        log.insert(QStringLiteral("scripted"), true);
        return reply;
    }

    // "/api/v1/user/friend/info/42" gives "friend", "info" and "42". A slash at the end adds an
    // empty segment, which fits neither "{}" nor a literal one.
    const QStringList segments = path.mid(kApiPrefix.size()).split(QLatin1Char('/'));
    const Route *route = nullptr;
    // Remembers that the path fitted some route whose method did not, which turns the answer from
    // 404 into 405.
    bool pathKnown = false;
    QStringList args;
    for (const Route &r : routes) {
        if (r.segments.size() != segments.size())
            continue;
        QStringList captured;
        bool match = true;
        for (qsizetype i = 0; i < segments.size() && match; ++i) {
            if (r.segments[i] == QLatin1String("{}")) {
                // An argument longer than 64 characters makes the path unknown, so handlers do not
                // see it.
                match = !segments[i].isEmpty() && segments[i].size() <= 64;
                captured << segments[i];
            } else {
                match = r.segments[i] == segments[i];
            }
        }
        if (!match)
            continue;
        pathKnown = true;
        // The search goes on after a wrong method, because the same path may be listed again for
        // another one. The pointer leads into routes, which must not change while the request is
        // handled.
        if (r.methods.testFlag(request.method())) {
            route = &r;
            args = captured;
            break;
        }
    }
    if (!route)
        return pathKnown ? fail(405, QStringLiteral("Method not allowed")) : fail(404, QStringLiteral("Not found"));

    const QByteArray body = request.body();
    // Measured against the chosen route, since bodyLimit() works with a floor of 64 KiB and with
    // the largest of several matches.
    const qint64 maxBody = route->maxBody >= 0 ? route->maxBody : opt.maxUploadBytes + kMultipartSlack;
    if (body.size() > maxBody)
        return fail(413, QStringLiteral("The request is too large (at most %1 bytes)").arg(maxBody));

    // The client sends these on every call; anything else is not the client.
    if (header(request, "X-Requested-With") != "XMLHttpRequest" || !hasHeader(request, "version")
        || !hasHeader(request, "build") || !hasHeader(request, "system"))
        return fail(400, QStringLiteral("Missing or invalid request headers"));

    // The session starts as null and the user id as empty. They stay so on a route without login
    // unless the request brings a valid token.
    RequestContext ctx{request, path, args, {}, nullptr, {}, &log, Texts::isChinese(header(request, "Lang"))};
    // A request without a body is accepted with an empty form. The handler then reports the field
    // it misses, and GET calls need no Content-Type.
    if (!body.isEmpty()) {
        const QByteArray contentType = header(request, "Content-Type");
        Multipart::Result parsed = Multipart::parse(contentType, body);
        // A body of another type is answered with 415, while one that claims to be
        // multipart/form-data but cannot be parsed gets 400.
        if (!parsed.ok)
            return fail(contentType.toLower().startsWith("multipart/form-data") ? 400 : 415, parsed.error);
        ctx.form = std::move(parsed.form);
        log.insert(QStringLiteral("fields"), loggedFields(ctx.form));
    }

    // "Bearer " has 7 characters, hence the mid(7) below. Trimming first turns a header of "Bearer
    // " with nothing behind it into "Bearer", which fails the prefix test and counts as no token.
    const QByteArray authorization = header(request, "Authorization").trimmed();
    if (authorization.startsWith("Bearer "))
        ctx.session = store.session(QString::fromUtf8(authorization.mid(7).trimmed()));
    // Runs for routes without login too, so a known token refreshes lastSeen on whichever route it
    // is sent.
    if (ctx.session) {
        ctx.userId = ctx.session->userId;
        ctx.session->lastSeen = QDateTime::currentDateTime();
    }
    if (route->auth && !ctx.session)
        return fail(401, QStringLiteral("Please log in again"));
    log.insert(QStringLiteral("user_id"), ctx.userId);
    return (this->*(route->handler))(ctx);
}

// ---------------------------------------------------------------- helpers

QString LocalServicePrivate::decryptField(const RequestContext &ctx, const QString &name, bool *okOut) const
{
    *okOut = false;
    // The flag separates "missing or unreadable" from a value that decrypts to an empty text.
    // Callers have to look at the flag, since both cases return an empty string.
    if (!ctx.form.has(name))
        return {};
    const QString value = ctx.form.value(name);
    // Bounds the work before decoding: 2048 base64 characters stand for at most 1536 bytes.
    if (value.size() > 2048)
        return {};
    // Bad base64 and a failed decryption both arrive as exceptions and end as the same result, a
    // false flag, instead of reaching the 500 handler in dispatch().
    try {
        const QByteArray plain = Crypto::rsaDecrypt(tls.servicePrivatePem(), Crypto::fromBase64Strict(value));
        *okOut = true;
        return QString::fromUtf8(plain);
    } catch (const std::exception &) {
        return {};
    }
}

// A code works once. Success erases it, so callers run this check after their other checks;
// otherwise a typing error elsewhere in the form would cost the user the code.
bool LocalServicePrivate::checkSmsCode(const QString &type, const QString &country, const QString &phone,
                                       const QString &code)
{
    const QString key = smsKey(type, country, phone);
    const auto it = smsCodes.find(key);
    if (it == smsCodes.end())
        return false;
    // The attempt is counted before the comparison, so right guesses count as well. An expired
    // code is dropped without counting, because the first condition already decides.
    if (it->issued.elapsed() > kSmsLifetimeMs || ++it->attempts > kSmsAttempts) {
        smsCodes.erase(it);
        return false;
    }
    // A wrong guess leaves the entry in place with its raised count, so the user may try again.
    if (code.isEmpty() || it->code != code)
        return false;
    smsCodes.erase(it);
    return true;
}

// handleFile() and isOwnFileUrl() take this shape apart again, so a change here has to be made in
// all three.
QString LocalServicePrivate::fileUrl(const StoredFile &f) const
{
    return baseUrl + QStringLiteral("/files/") + f.id + QLatin1Char('/') + f.name;
}

// The id must be known and the name must be the one stored under it. Extra segments or a query
// string behind the name make the address fail.
bool LocalServicePrivate::isOwnFileUrl(const QString &url) const
{
    const QString prefix = baseUrl + QStringLiteral("/files/");
    if (!url.startsWith(prefix))
        return false;
    const QStringList parts = url.mid(prefix.size()).split(QLatin1Char('/'));
    return parts.size() == 2 && files.contains(parts[0]) && files.value(parts[0]).name == parts[1];
}

// An empty return value signals failure, with *error filled in. On success *error stays as it was,
// so callers test the address first. No thumbnail is made for these images.
QString LocalServicePrivate::storeImage(const RequestContext &ctx, HttpReply *error)
{
    const Multipart::Part *file = ctx.form.file(QStringLiteral("file"));
    if (!file || file->data.isEmpty())
        *error = fail(400, QStringLiteral("Please choose a file"));
    else if (file->data.size() > kMaxAvatarBytes)
        *error = fail(413, QStringLiteral("The image is too large"));
    else if (!isImage(file->data))
        *error = fail(415, QStringLiteral("The file must be an image"));
    else
        return storeUpload(*file, nullptr, false);
    return {};
}

// A missing or blank country counts as "86". Sending a code and checking it both go through this
// method, so the default leads to the same key on both occasions.
QString LocalServicePrivate::formCountry(const RequestContext &ctx)
{
    const QString country = ctx.form.value(QStringLiteral("country_num")).trimmed();
    return country.isEmpty() ? QStringLiteral("86") : country;
}

// Digits alone are accepted: country "1" with phone "5551234" passes, while "+1" or "555-1234"
// does not. Callers trim blanks beforehand.
bool LocalServicePrivate::validPhone(const QString &country, const QString &phone)
{
    static const QRegularExpression countryRe(QStringLiteral("^[0-9]{1,4}$"));
    static const QRegularExpression phoneRe(QStringLiteral("^[0-9]{5,20}$"));
    return countryRe.match(country).hasMatch() && phoneRe.match(phone).hasMatch();
}

// Accepts true, false, 1 and 0 with surrounding blanks and in any case. For other text it returns
// false and leaves *value untouched, so the caller's initial value survives.
bool LocalServicePrivate::readFlag(const QString &text, bool *value)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1"))
        *value = true;
    else if (t == QLatin1String("false") || t == QLatin1String("0"))
        *value = false;
    else
        return false;
    return true;
}

// Percent escapes are resolved completely. A parameter that is missing looks the same as an empty
// one.
QString LocalServicePrivate::query(const RequestContext &ctx, const QString &name)
{
    return QUrlQuery(ctx.request.url()).queryItemValue(name, QUrl::FullyDecoded);
}

HttpReply LocalServicePrivate::pagedReply(const RequestContext &ctx, const QJsonArray &items)
{
    bool okPage = false, okSize = false;
    const QString pageText = query(ctx, QStringLiteral("page"));
    const QString sizeText = query(ctx, QStringLiteral("pagesize"));
    // An absent parameter takes its default, page 1 or 20 entries, and leaves its flag false. That
    // is why the check below looks at the flag only when a text was sent.
    const int page = pageText.isEmpty() ? 1 : pageText.toInt(&okPage);
    const int size = sizeText.isEmpty() ? 20 : sizeText.toInt(&okSize);
    if ((!pageText.isEmpty() && (!okPage || page < 1)) || (!sizeText.isEmpty() && (!okSize || size < 1 || size > 100)))
        return fail(400, QStringLiteral("Invalid page or page size"));
    const qsizetype total = items.size();
    // Rounds up: 45 items at 20 a page give (45 + 19) / 20 = 3. An empty list would give 0, and
    // the lower bound turns that into one empty page.
    const qsizetype lastPage = std::max<qsizetype>(1, (total + size - 1) / size);
    QJsonArray slice;
    // Page 3 of those 45 items covers the indexes 40 to 44. The page is widened before
    // multiplying, so a very large number does not overflow an int. A page past the end gives an
    // empty slice and no error.
    for (qsizetype i = qsizetype(page - 1) * size; i < total && i < qsizetype(page) * size; ++i)
        slice.append(items[i]);
    HttpReply reply = ok(slice);
    reply.json.insert(QStringLiteral("meta"), QJsonObject{{QStringLiteral("current_page"), page},
                                                          {QStringLiteral("last_page"), qint64(lastPage)},
                                                          {QStringLiteral("per_page"), size},
                                                          {QStringLiteral("total"), qint64(total)}});
    return reply;
}

// Compares an encrypted form field with the password of the signed-in account. On false, *error
// holds the reply that the caller should return.
bool LocalServicePrivate::checkPassword(const RequestContext &ctx, const QString &field, HttpReply *error)
{
    bool okField = false;
    const QString password = decryptField(ctx, field, &okField);
    if (!okField) {
        *error = fail(400, QStringLiteral("The form could not be read, please update the app"));
        return false;
    }
    const Service::User *u = store.user(ctx.userId);
    if (!u || u->passwordHash.isEmpty()) {
        // Spends one derivation here too, so this path does about the same work as a real
        // comparison.
        PasswordHash::burn(password);
        *error = fail(400, QStringLiteral("Please set a password first"));
        return false;
    }
    if (!PasswordHash::verify(password, u->passwordHash)) {
        *error = fail(400, QStringLiteral("Incorrect password"));
        return false;
    }
    return true;
}

QString LocalServicePrivate::storeUpload(const Multipart::Part &part, QString *thumbUrl, bool makeThumb)
{
    // Writes one file and registers it; used for the upload and again for its thumbnail. The name
    // on disk is the random id, so the client's file name has no influence on the path.
    auto save = [this](const QString &name, const QByteArray &data) -> StoredFile {
        StoredFile f;
        f.id = Crypto::generateRandomString(32);
        f.name = sanitizedFileName(name);
        f.path = QDir(opt.dataDir).absoluteFilePath(QStringLiteral("uploads/") + f.id);
        f.size = data.size();
        f.contentType = QMimeDatabase().mimeTypeForFileNameAndData(f.name, data).name().toLatin1();
        QFile out(f.path);
        // A file that cannot be opened or is written short ends the request. The entry in files is
        // made after this test, so a failed write leaves no address that leads to it.
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
            throw std::runtime_error("cannot store an upload");
        files.insert(f.id, f);
        return f;
    };

    const StoredFile stored = save(part.fileName, part.data);
    // Cleared before the image work, so an empty address tells the caller that there is no
    // thumbnail, whatever the cause.
    if (thumbUrl)
        thumbUrl->clear();
    if (makeThumb && thumbUrl && isImage(part.data)) {
        QBuffer buffer;
        buffer.setData(part.data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        // The size comes from the image header, before pixels are decoded. An image of 8000 x 6000
        // has 48 million pixels and gets a thumbnail; one of 10000 x 6000 has 60 million and is
        // stored without.
        if (size.isValid() && qint64(size.width()) * size.height() <= 50LL * 1000 * 1000) {
            // The target box is 240 x 240 but no larger than the image, so small images are not
            // blown up: 4000 x 3000 becomes 240 x 180, while 100 x 50 stays as it is. Set before
            // read(), so the reader delivers the scaled image.
            reader.setScaledSize(size.scaled(QSize(240, 240).boundedTo(size), Qt::KeepAspectRatio));
            const QImage image = reader.read();
            QByteArray png;
            QBuffer pngBuffer(&png);
            pngBuffer.open(QIODevice::WriteOnly);
            // An image that fails to decode or to encode leaves the thumbnail address empty; the
            // upload itself remains stored and the call succeeds.
            if (!image.isNull() && image.save(&pngBuffer, "PNG"))
                *thumbUrl = fileUrl(
                    save(QStringLiteral("thumb_") + QFileInfo(stored.name).completeBaseName() + QStringLiteral(".png"),
                         png));
        }
    }
    return fileUrl(stored);
}

HttpReply LocalServicePrivate::handleFile(const HttpRequest &request, const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    // "/files/<id>/<name>" splits into four parts, the first empty because of the leading slash.
    // Another count is treated like an unknown id.
    const auto it = parts.size() == 4 ? files.constFind(parts[2]) : files.constEnd();
    if (it == files.constEnd() || it->name != parts[3])
        return fail(404, QStringLiteral("Not found"));
    if (request.method() != Method::Get && request.method() != Method::Head)
        return fail(405, QStringLiteral("Method not allowed"));

    HttpReply reply;
    reply.contentType = it->contentType;
    reply.headers = {{"Accept-Ranges", "bytes"},
                     {"X-Content-Type-Options", "nosniff"},
                     {"Cache-Control", "private, max-age=86400"}};
    // The bounds are inclusive and start out as the whole file. An empty file has last at -1.
    qint64 first = 0;
    qint64 last = it->size - 1;
    const QByteArray range = header(request, "Range").trimmed();
    static const QRegularExpression rangeRe(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const QRegularExpressionMatch m = rangeRe.match(QString::fromLatin1(range));
    // One range is served; several, or a malformed one, are ignored and the whole file goes.
    bool ranged = !range.isEmpty() && m.hasMatch() && !(m.captured(1).isEmpty() && m.captured(2).isEmpty());
    bool satisfiable = true;
    if (ranged) {
        bool okFirst = true, okLast = true;
        if (m.captured(1).isEmpty()) { // the last N bytes; more digits than a length can hold: all of it
            // For 1000 bytes, "bytes=-200" gives first = 800 and last = 999. Asking for more than
            // the file holds starts at 0, and "bytes=-0" cannot be satisfied.
            const qint64 n = m.captured(2).toLongLong(&okLast);
            first = okLast ? std::max<qint64>(0, it->size - n) : 0;
            satisfiable = it->size > 0 && (!okLast || n > 0);
        } else {
            // A first byte past any length a file can have is past this one's end.
            first = m.captured(1).toLongLong(&okFirst);
            // Without an end the range runs to the last byte. An end past the file is cut back:
            // "bytes=900-2000" of 1000 bytes gives 900 to 999. An end before the start, as in
            // "bytes=5-2", sends the whole file.
            if (!m.captured(2).isEmpty()) {
                const qint64 end = m.captured(2).toLongLong(&okLast);
                if (okLast && okFirst && end < first)
                    ranged = false; // an invalid range: ignored
                else if (okLast)
                    last = std::min(last, end);
            }
            satisfiable = okFirst && first < it->size;
        }
    }
    if (ranged && !satisfiable) {
        HttpReply bad = fail(416, QStringLiteral("Range not satisfiable"));
        bad.headers = {{"Content-Range", "bytes */" + QByteArray::number(it->size)}};
        return bad;
    }
    if (ranged) {
        reply.status = 206;
        reply.headers.append({"Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last)
                                                   + '/' + QByteArray::number(it->size)});
    } else {
        // A dismissed range such as "bytes=5-2" has already moved first to 5, so the bounds go
        // back to the whole file.
        first = 0;
        last = it->size - 1;
    }
    reply.rawSet = true;
    // Also the length that toResponse() names for HEAD, where the file is not opened. For bytes
    // 900 to 999 it is 100.
    reply.contentLength = it->size == 0 ? 0 : last - first + 1;
    if (request.method() == Method::Get) {
        QFile f(it->path);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(first))
            return fail(500, QStringLiteral("Internal error"));
        reply.raw = f.read(reply.contentLength);
    }
    return reply;
}

// ---------------------------------------------------------------- endpoints

HttpReply LocalServicePrivate::apiLogin(RequestContext &ctx)
{
    const QString login = ctx.form.value(QStringLiteral("username")).trimmed();
    bool okPassword = false, okDevice = false, okPush = false;
    const QString password = decryptField(ctx, QStringLiteral("password"), &okPassword);
    const QString deviceId = decryptField(ctx, QStringLiteral("device_id"), &okDevice);
    // Decrypted just to learn whether it can be read; the value is not kept. An empty token passes
    // as long as its encrypted form is valid.
    decryptField(ctx, QStringLiteral("push_token"), &okPush);
    if (!okPassword || !okDevice || !okPush)
        return fail(400, QStringLiteral("The login form could not be read, please update the app"));

    const Service::User *user = store.userByLogin(login);
    // An unknown account costs one derivation and gets the same message as a wrong password, so
    // neither the text nor the time taken tells which of the two it was.
    if (!user || user->passwordHash.isEmpty()) {
        PasswordHash::burn(password);
        return fail(400, QStringLiteral("Incorrect account or password"));
    }
    if (!PasswordHash::verify(password, user->passwordHash))
        return fail(400, QStringLiteral("Incorrect account or password"));

    // The id is copied because the user is looked up again after createSession(), instead of
    // relying on the earlier pointer.
    const QString userId = user->id;
    const auto &keys = userKeys(userId);
    // The device name arrives percent-encoded, since a header is no place for arbitrary Unicode.
    // It is decoded first and then cut, so the 100 counts characters of the real name.
    const QString deviceName =
        QString::fromUtf8(QByteArray::fromPercentEncoding(header(ctx.request, "DeviceName"))).left(100);
    Service::Session &session = store.createSession(userId, deviceId.left(100), deviceName);
    session.system = QString::fromUtf8(header(ctx.request, "system")).left(40);
    say(QStringLiteral("user %1 signed in").arg(store.user(userId)->username));
    // The key pair goes out with the token because apiOfflineMessages() seals its batch with the
    // public key, and the client needs the private one to open it.
    return ok(QJsonObject{{QStringLiteral("token"), session.token},
                          {QStringLiteral("public_key"), QString::fromLatin1(keys.first)},
                          {QStringLiteral("private_key"), QString::fromLatin1(keys.second)},
                          {QStringLiteral("user"), store.userRecord(*store.user(userId), ctx.chinese)}},
              QStringLiteral("Login successful"));
}

HttpReply LocalServicePrivate::apiSendSms(RequestContext &ctx)
{
    bool okType = false;
    const QString type = decryptField(ctx, QStringLiteral("type"), &okType);
    if (!okType
        || (type != QLatin1String("register") && type != QLatin1String("find_password")
            && type != QLatin1String("bind")))
        return fail(400, QStringLiteral("Invalid SMS type"));
    const QString country = formCountry(ctx);
    const QString phone = ctx.form.value(QStringLiteral("phone")).trimmed();
    if (!validPhone(country, phone))
        return fail(400, QStringLiteral("Please enter a valid phone number"));
    // The purposes need opposite answers: a password reset wants a registered number, while
    // registering and binding want one that is still free.
    const bool registered = store.userByPhone(country, phone) != nullptr;
    if (type == QLatin1String("find_password") && !registered)
        return fail(400, QStringLiteral("This phone number is not registered"));
    if (type != QLatin1String("find_password") && registered)
        return fail(400, QStringLiteral("This phone number is already registered"));

    const QString key = smsKey(type, country, phone);
    const auto it = smsCodes.constFind(key);
    // Looks at the pending code for this purpose and number. A code that was used or discarded is
    // gone from the table, so a new one can be asked for at once.
    if (it != smsCodes.constEnd() && it->issued.elapsed() < kSmsResendMs)
        return fail(429, QStringLiteral("Please wait a minute before asking for another code"));

    SmsCode sms;
    // Draws from 0 to 999999 and pads to six digits, so 42 becomes "000042". The code is kept as
    // text because the leading zeros count in the comparison.
    sms.code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    // Has to start before the insert, which stores a copy. Both the resend delay and the expiry
    // are measured from here.
    sms.issued.start();
    // Replaces an older code for the same key, which stops working at this moment.
    smsCodes.insert(key, sms);
    lastSms.insert(country + QLatin1Char('|') + phone, sms.code);
    // There is no SMS gateway: the console is where the code goes.
    say(QStringLiteral("SMS code for +%1 %2 (%3): %4").arg(country, phone, type, sms.code));
    return ok(QJsonObject(), QStringLiteral("The code has been sent"));
}

HttpReply LocalServicePrivate::apiRegister(RequestContext &ctx)
{
    const Multipart::Form &f = ctx.form;
    const QString country = formCountry(ctx);
    const QString phone = f.value(QStringLiteral("phone")).trimmed();
    const QString name = f.value(QStringLiteral("name")).trimmed();
    const QString password = f.value(QStringLiteral("password"));
    const QString avatar = f.value(QStringLiteral("avatar")).trimmed();
    if (name.isEmpty() || name.size() > 32)
        return fail(400, QStringLiteral("Please enter a name"));
    if (!validPhone(country, phone))
        return fail(400, QStringLiteral("Please enter a valid phone number"));
    if (password.size() < 6 || password.size() > 64)
        return fail(400, QStringLiteral("The password must have 6 to 64 characters"));
    if (password != f.value(QStringLiteral("confirm_password")))
        return fail(400, QStringLiteral("The two passwords differ"));
    // The address must come from this service's own uploads, so a profile cannot point to a
    // picture elsewhere.
    if (!avatar.isEmpty() && !isOwnFileUrl(avatar))
        return fail(400, QStringLiteral("Please upload the avatar again"));
    if (store.userByPhone(country, phone))
        return fail(400, QStringLiteral("This phone number is already registered"));
    // Comes last among the checks because it uses up the code: a short password or a missing name
    // leaves the code good for the next try.
    if (!checkSmsCode(QStringLiteral("register"), country, phone, f.value(QStringLiteral("sms_code")).trimmed()))
        return fail(400, QStringLiteral("The SMS code is wrong or has expired"));

    Service::User u;
    // The name may be taken, for example by the same number under another country. The loop then
    // tries "u5551234_2", "u5551234_3" and so on until one is free.
    u.username = QStringLiteral("u") + phone;
    for (int n = 2; store.userByLogin(u.username); ++n)
        u.username = QStringLiteral("u%1_%2").arg(phone).arg(n);
    u.name = name;
    u.phone = phone;
    u.countryNum = country;
    u.avatar = avatar;
    u.passwordHash = PasswordHash::make(password);
    // u is moved from here, so the lines below read the stored user, which also has its id.
    const Service::User &added = store.addUser(std::move(u));
    say(QStringLiteral("registered user %1 (id %2)").arg(added.username, added.id));
    return ok(QJsonObject{{QStringLiteral("id"), added.id}, {QStringLiteral("username"), added.username}},
              QStringLiteral("Registration successful"));
}

HttpReply LocalServicePrivate::apiFindPassword(RequestContext &ctx)
{
    const Multipart::Form &f = ctx.form;
    const QString country = formCountry(ctx);
    const QString phone = f.value(QStringLiteral("phone")).trimmed();
    const QString password = f.value(QStringLiteral("password"));
    if (!validPhone(country, phone))
        return fail(400, QStringLiteral("Please enter a valid phone number"));
    if (password.size() < 6 || password.size() > 64)
        return fail(400, QStringLiteral("The password must have 6 to 64 characters"));
    if (password != f.value(QStringLiteral("confirm_password")))
        return fail(400, QStringLiteral("The two passwords differ"));
    // Looked up before the code is checked, so an unregistered number is reported without touching
    // a pending code.
    Service::User *user = store.userByPhone(country, phone);
    if (!user)
        return fail(400, QStringLiteral("This phone number is not registered"));
    if (!checkSmsCode(QStringLiteral("find_password"), country, phone, f.value(QStringLiteral("code")).trimmed()))
        return fail(400, QStringLiteral("The SMS code is wrong or has expired"));
    user->passwordHash = PasswordHash::make(password);
    // A new password ends the sessions opened with the old one.
    endSessions(store.revokeUser(user->id));
    say(QStringLiteral("user %1 set a new password").arg(user->username));
    return ok(QJsonObject(), QStringLiteral("Password reset successful"));
}

HttpReply LocalServicePrivate::apiUploadAvatar(RequestContext &ctx)
{
    bool okType = false;
    // The comparison runs decryptField() first, so okType is set by the time the right-hand side
    // reads it.
    if (decryptField(ctx, QStringLiteral("type"), &okType) != QLatin1String("avatar") || !okType)
        return fail(400, QStringLiteral("Invalid upload type"));
    HttpReply error;
    const QString url = storeImage(ctx, &error);
    if (url.isEmpty())
        return error;
    return ok(QJsonObject{{QStringLiteral("file"), url}});
}

HttpReply LocalServicePrivate::apiUserInfo(RequestContext &ctx)
{
    return ok(store.userRecord(*store.user(ctx.userId), ctx.chinese));
}

HttpReply LocalServicePrivate::apiUserLogout(RequestContext &ctx)
{
    // Copied first, because the session behind ctx.session may be gone once it is revoked.
    const QString token = ctx.session->token;
    store.revoke(token);
    // The client closes its socket itself; the connection just stops being this user's.
    QStringList left;
    // Connections are matched by token and not by user, so the user's other devices stay
    // connected.
    for (Connection &c : connections) {
        if (c.token == token) {
            left << c.userId;
            c.token.clear();
            c.userId.clear();
            c.chat = false;
        }
    }
    // Signalled after the loop: a directly connected slot runs inside the emit and could change
    // the connections while they are being walked. A user appears once for each connection that
    // was detached.
    for (const QString &userId : left)
        Q_EMIT q->socketClosed(userId);
    return ok(QJsonObject(), QStringLiteral("Logged out"));
}

HttpReply LocalServicePrivate::apiUserSettings(RequestContext &ctx)
{
    const QString name = ctx.form.value(QStringLiteral("name"));
    const QString value = ctx.form.value(QStringLiteral("value"));
    // The name becomes a key in the user's settings, so unknown names are refused instead of being
    // stored.
    if (!Service::Store::isSwitchSetting(name))
        return fail(400, QStringLiteral("Unknown setting"));
    if (value != QLatin1String("0") && value != QLatin1String("1"))
        return fail(400, QStringLiteral("Invalid setting value"));
    store.user(ctx.userId)->settings.insert(name, value);
    return ok(QJsonObject(), QStringLiteral("Saved"));
}

HttpReply LocalServicePrivate::apiNotifySystem(RequestContext &ctx)
{
    const Service::User *u = store.user(ctx.userId);
    return ok(QJsonObject{{QStringLiteral("count"), u->noticeCount}, {QStringLiteral("show_num"), u->showNoticeNum}});
}

HttpReply LocalServicePrivate::apiFriendList(RequestContext &ctx)
{
    // A blocked contact stays a contact but is listed under the blacklist.
    QJsonArray list;
    // An id whose user no longer exists is skipped, so the list can be shorter than the stored
    // contacts.
    for (const QString &id : store.friendsOf(ctx.userId))
        if (const Service::User *f = store.user(id); f && !store.isBlocked(ctx.userId, id))
            list.append(store.contactRecord(ctx.userId, *f));
    return ok(list);
}

HttpReply LocalServicePrivate::apiFriendInfo(RequestContext &ctx)
{
    const Service::User *other = store.user(ctx.args.value(0));
    // No record is a normal answer: the client shows the user as a stranger.
    if (!other)
        return ok(QJsonValue(), QStringLiteral("User not found"));
    return ok(store.profileRecord(ctx.userId, *other));
}

HttpReply LocalServicePrivate::apiGroup(RequestContext &ctx)
{
    HttpReply error;
    // A null group means that groupFor() has put the reply into error, be it for an unknown group
    // or a caller who is not a member.
    const Service::Group *g = groupFor(ctx, ctx.args.value(0), GroupRole::Member, &error);
    return g ? ok(store.groupRecord(ctx.userId, *g)) : error;
}

HttpReply LocalServicePrivate::apiOfflineMessages(RequestContext &ctx)
{
    // What is served stays queued until the client acknowledges it; a batch of
    // kCatchUpBatch makes the client ask again, for the page after it.
    const QJsonArray batch = store.serve(ctx.userId, ctx.session->token, kCatchUpBatch);
    // The batch is serialised first and sealed as one text, so "data" carries an envelope instead
    // of a readable list.
    const QByteArray text = QJsonDocument(batch).toJson(QJsonDocument::Compact);
    return ok(Envelope::seal(text, userKeys(ctx.userId).first));
}

HttpReply LocalServicePrivate::apiChatUpload(RequestContext &ctx)
{
    const Multipart::Part *file = ctx.form.file(QStringLiteral("file"));
    // A missing file part is refused, but an empty file is accepted here, unlike in storeImage().
    if (!file)
        return fail(400, QStringLiteral("Please choose a file"));
    // The request limit includes the multipart slack, so a file slightly above maxUploadBytes can
    // get this far and is measured exactly here.
    if (file->data.size() > opt.maxUploadBytes)
        return fail(413, QStringLiteral("The file is too large (at most %1 bytes)").arg(opt.maxUploadBytes));
    // Stays empty for a file that is not an image; the client then gets an empty "thumb_file".
    QString thumb;
    const QString url = storeUpload(*file, &thumb, true);
    return ok(QJsonObject{{QStringLiteral("file"), url}, {QStringLiteral("thumb_file"), thumb}});
}

// ---------------------------------------------------------------- web echo

// A page for the client's web view: it shows the request headers it got (HTML-escaped),
// a link to its next step (for history), and a mail and a telephone link.
HttpReply LocalServicePrivate::webEcho(const HttpRequest &request)
{
    bool numeric = false;
    int step = QUrlQuery(request.url()).queryItemValue(QStringLiteral("step")).toInt(&numeric);
    // Missing, non-numeric and out-of-range steps all become 1. Page 1000 links to step 1001,
    // which leads back to page 1.
    if (!numeric || step < 1 || step > 1000)
        step = 1;
    QString rows;
    for (const auto &h : request.headers()) {
        const QString name = QString::fromLatin1(h.first).toLower().toHtmlEscaped();
        // Both values go in with one arg() call, so a "%2" inside a header name is not taken for a
        // placeholder.
        rows += QStringLiteral("<tr><th>%1</th><td data-name=\"%1\">%2</td></tr>\n")
                    .arg(name, QString::fromUtf8(h.second).toHtmlEscaped());
    }
    // The rows are inserted last. They hold text sent by the client, and an earlier insertion
    // would let a "%2" in a header value be replaced by the step number.
    const QString html =
        QStringLiteral(
            "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Echo page %1</title></head>\n"
            "<body style=\"font-family: sans-serif; overflow-wrap: anywhere\">\n<h1>Echo page %1</h1>\n"
            "<p><a id=\"next\" href=\"echo?step=%2\">Next page</a></p>\n"
            "<p><a id=\"mail\" href=\"mailto:demo@kavrel.invalid\">Write a mail</a> &middot; "
            "<a id=\"tel\" href=\"tel:+10000000000\">Call</a></p>\n"
            "<table id=\"headers\">\n%3</table>\n</body></html>\n")
            .arg(step)
            .arg(step + 1)
            .arg(rows);
    HttpReply reply;
    reply.raw = html.toUtf8();
    reply.rawSet = true;
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

} // namespace Service
