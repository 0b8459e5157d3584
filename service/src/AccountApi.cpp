// The signed-in account: devices, profile fields, password, phone, removal; and the
// service content the account sees (notices, mini-programs, work screen, updates).
#include "LocalService_p.h"

#include "PasswordHash.h"
#include "ServiceTexts.h"

#include <QRegularExpression>
#include <QUrl>

namespace Service {

namespace {

// Handles requests of a signed-in user: a handler checks its input, reads or changes the user's
// record in the store, and answers with ok() or fail(). The text fields of the profile share
// setProfileText(), which trims, validates and saves. Where sessions have to end, the store
// revokes them first and endSessions() then gets the revoked tokens. The last handlers mostly read
// service content, though reading notices also resets the unread count.
constexpr int kMaxName = 32;
constexpr int kMaxHomepage = 200;
// These limits are compared with QString::size(), which counts UTF-16 units, so an emoji outside
// the basic plane uses up two of the 50.
constexpr int kMaxBio = 50;

// The text carries no time zone, and an invalid date gives an empty string.
QString timeText(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Returns the text to show the user, or an empty string when the password is acceptable. Spaces
// count as characters, because nothing is trimmed here.
QString passwordProblem(const QString &password, const QString &confirm)
{
    if (password.size() < 6 || password.size() > 64)
        return QStringLiteral("The password must have 6 to 64 characters");
    if (password != confirm)
        return QStringLiteral("The two passwords differ");
    return {};
}

} // namespace

// ---------------------------------------------------------------- devices

HttpReply LocalServicePrivate::apiDevices(RequestContext &ctx)
{
    QJsonArray list;
    for (const Service::Session *s : store.sessionsOf(ctx.userId)) {
        const bool current = s->token == ctx.session->token;
        bool online = current; // the caller is here, socket or not
        // Another device counts as online if at least one connection with an open socket object
        // carries its session token.
        for (const Connection &c : std::as_const(connections))
            online = online || (c.ws && c.token == s->token);
        list.append(QJsonObject{{QStringLiteral("id"), s->deviceRecordId},
                                {QStringLiteral("device_name"), s->deviceName},
                                {QStringLiteral("device_system"), s->system},
                                {QStringLiteral("is_current"), current},
                                {QStringLiteral("is_online"), online},
                                {QStringLiteral("last_time"), timeText(s->lastSeen)}});
    }
    return ok(list);
}

HttpReply LocalServicePrivate::apiRemoveDevice(RequestContext &ctx)
{
    // The search covers the caller's own sessions only, so the record id of another user's device
    // ends in the same 404 as an unknown one.
    const QString id = ctx.args.value(0);
    QString token;
    for (const Service::Session *s : store.sessionsOf(ctx.userId))
        if (s->deviceRecordId == id)
            token = s->token;
    if (token.isEmpty())
        return fail(404, QStringLiteral("The device is not signed in"));
    // Revoking the caller's own token would end the session this request is running on.
    if (token == ctx.session->token)
        return fail(400, QStringLiteral("Use Logout to sign this device out"));
    // The token was copied out of the Session above, so it can still be passed to endSessions()
    // after the store has revoked it.
    store.revoke(token);
    endSessions({token});
    say(QStringLiteral("user %1 signed out device %2").arg(ctx.userId, id));
    return ok(QJsonObject(), QStringLiteral("Deleted"));
}

// ---------------------------------------------------------------- profile

HttpReply LocalServicePrivate::setProfileText(RequestContext &ctx, const QString &field, QString Service::User::*member,
                                              const std::function<QString(const QString &)> &check)
{
    // A missing field is an error, but an empty one goes on to the check: that is how a homepage
    // or bio is cleared, while an empty name is refused.
    if (!ctx.form.has(field))
        return fail(400, QStringLiteral("The field \"%1\" is missing").arg(field));
    // Trimming comes before the check, so length limits apply to exactly the text that is stored.
    const QString value = ctx.form.value(field).trimmed();
    // The check returns the message for the user, or an empty string to accept the value.
    const QString problem = check(value);
    if (!problem.isEmpty())
        return fail(400, problem);
    // The member pointer selects which field of User is written, so one function serves name,
    // username, homepage and bio. It relies on ctx.userId naming a stored user.
    store.user(ctx.userId)->*member = value;
    return ok(QJsonObject(), QStringLiteral("Saved"));
}

HttpReply LocalServicePrivate::apiUpdateName(RequestContext &ctx)
{
    // A name made of spaces only arrives here empty after trimming and is refused.
    return setProfileText(ctx, QStringLiteral("name"), &Service::User::name, [](const QString &v) {
        if (v.isEmpty())
            return QStringLiteral("Please enter a name");
        return v.size() > kMaxName ? QStringLiteral("The name can have at most %1 characters").arg(kMaxName)
                                   : QString();
    });
}

HttpReply LocalServicePrivate::apiUpdateUsername(RequestContext &ctx)
{
    return setProfileText(ctx, QStringLiteral("username"), &Service::User::username, [this, &ctx](const QString &v) {
        static const QRegularExpression digitsOnly(QStringLiteral("^[0-9]+$"));
        if (!Service::Store::validUsername(v))
            return QStringLiteral("The ID may have 1 to 32 letters, digits and _");
        // A number could be someone's phone, which also signs in.
        if (digitsOnly.match(v).hasMatch())
            return QStringLiteral("The ID needs at least one letter or _");
        // The user's own record may be the match, so saving an unchanged ID again succeeds.
        const Service::User *other = store.userByLogin(v);
        return other && other->id != ctx.userId ? QStringLiteral("This ID is taken") : QString();
    });
}

HttpReply LocalServicePrivate::apiUpdateHomepage(RequestContext &ctx)
{
    return setProfileText(ctx, QStringLiteral("homepage"), &Service::User::homepage, [](const QString &v) {
        if (v.isEmpty())
            return QString();
        const QUrl url(v, QUrl::StrictMode);
        const bool web = url.isValid() && !url.host().isEmpty()
                         && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
        if (!web || v.size() > kMaxHomepage)
            return QStringLiteral("Please enter a web address starting with http:// or https://");
        return QString();
    });
}

HttpReply LocalServicePrivate::apiUpdateBio(RequestContext &ctx)
{
    return setProfileText(ctx, QStringLiteral("bio"), &Service::User::bio, [](const QString &v) {
        return v.size() > kMaxBio ? QStringLiteral("The bio can have at most %1 characters").arg(kMaxBio) : QString();
    });
}

HttpReply LocalServicePrivate::apiUserAvatar(RequestContext &ctx)
{
    HttpReply error;
    // An empty URL means storeImage() failed and has put the reply to send into error.
    const QString url = storeImage(ctx, &error);
    if (url.isEmpty())
        return error;
    store.user(ctx.userId)->avatar = url;
    return ok(QJsonObject{{QStringLiteral("file"), url}}, QStringLiteral("Saved"));
}

// ---------------------------------------------------------------- password, phone, removal

HttpReply LocalServicePrivate::apiUpdatePassword(RequestContext &ctx)
{
    bool okOld = false, okNew = false, okConfirm = false;
    const QString old = decryptField(ctx, QStringLiteral("old_password"), &okOld);
    const QString password = decryptField(ctx, QStringLiteral("password"), &okNew);
    const QString confirm = decryptField(ctx, QStringLiteral("confirm_password"), &okConfirm);
    // A field that cannot be decrypted gets its own message, so an encryption mismatch is not
    // mistaken for a wrong password.
    if (!okOld || !okNew || !okConfirm)
        return fail(400, QStringLiteral("The form could not be read, please update the app"));
    Service::User *u = store.user(ctx.userId);
    // An account without a password sets its first one.
    if (!u->passwordHash.isEmpty() && !PasswordHash::verify(old, u->passwordHash))
        return fail(400, QStringLiteral("The old password is incorrect"));
    // The new password is judged after the old one, so a caller with a wrong old password learns
    // nothing about the new one.
    const QString problem = passwordProblem(password, confirm);
    if (!problem.isEmpty())
        return fail(400, problem);
    u->passwordHash = PasswordHash::make(password);
    // The other devices signed in with the old password.
    endSessions(store.revokeUser(ctx.userId, ctx.session->token));
    say(QStringLiteral("user %1 changed their password").arg(ctx.userId));
    return ok(QJsonObject(), QStringLiteral("Password changed"));
}

HttpReply LocalServicePrivate::apiBindPhone(RequestContext &ctx)
{
    const QString country = formCountry(ctx);
    const QString phone = ctx.form.value(QStringLiteral("phone")).trimmed();
    if (!validPhone(country, phone))
        return fail(400, QStringLiteral("Please enter a valid phone number"));
    // Both cases are refusals, but the user's own number gets a different message from one held by
    // someone else.
    const Service::User *holder = store.userByPhone(country, phone);
    if (holder && holder->id == ctx.userId)
        return fail(400, QStringLiteral("This number is already bound to your account"));
    if (holder)
        return fail(400, QStringLiteral("This phone number is already registered"));
    HttpReply error;
    // The password comes before the SMS code, so a wrong password returns without reaching
    // checkSmsCode().
    if (!checkPassword(ctx, QStringLiteral("password"), &error))
        return error;
    // The code is checked for the purpose "bind" together with the very country and number about
    // to be saved.
    if (!checkSmsCode(QStringLiteral("bind"), country, phone, ctx.form.value(QStringLiteral("code")).trimmed()))
        return fail(400, QStringLiteral("The SMS code is wrong or has expired"));
    Service::User *u = store.user(ctx.userId);
    // Country and number are changed together because userByPhone() looks accounts up by the pair.
    u->countryNum = country;
    u->phone = phone;
    say(QStringLiteral("user %1 bound a new phone number").arg(ctx.userId));
    return ok(QJsonObject(), QStringLiteral("Phone bound"));
}

HttpReply LocalServicePrivate::apiRemoveUser(RequestContext &ctx)
{
    HttpReply error;
    if (!checkPassword(ctx, QStringLiteral("password"), &error))
        return error;
    // A copy of the id, since it is needed after the session behind ctx has ended.
    const QString userId = ctx.userId;
    // The ids are collected first so that no group is changed while store.groups() is being
    // walked.
    QStringList groupIds;
    for (const Service::Group &g : store.groups())
        if (g.isMember(userId))
            groupIds << g.id;
    for (const QString &id : std::as_const(groupIds)) {
        Service::Group *g = store.group(id);
        // A live group owned by the user is dissolved and a group owned by someone else is left.
        // One that the user owned and had already dissolved needs neither.
        if (g->ownerId == userId && !g->dissolved)
            dissolveGroup(*g, userId);
        if (g->ownerId != userId)
            leaveGroup(*g, userId);
    }
    // ctx.session ends here.
    endSessions(store.revokeUser(userId));
    // The user goes last: leaving groups and ending sessions above still work with a stored
    // account.
    store.removeUser(userId);
    say(QStringLiteral("user %1 removed their account").arg(userId));
    return ok(QJsonObject(), QStringLiteral("Account removed"));
}

// ---------------------------------------------------------------- service content

HttpReply LocalServicePrivate::apiNotifyList(RequestContext &ctx)
{
    Service::User *u = store.user(ctx.userId);
    const QString type = query(ctx, QStringLiteral("type"));
    QJsonArray list;
    for (const QJsonValue &n : std::as_const(u->notices)) {
        QJsonObject notice = n.toObject();
        // Going through QVariant lets a type stored as the number 2 match "2" in the query. An
        // empty query type keeps every notice.
        if (!type.isEmpty() && notice.value(QStringLiteral("type")).toVariant().toString() != type)
            continue;
        // The contact notices are the service's own words; the seeded ones are data.
        if (ctx.chinese && notice.value(QStringLiteral("type")).toString() == QLatin1String("friend")) {
            // The translation changes the copy in notice, so the stored text stays as it is for
            // later requests in another language.
            notice.insert(QStringLiteral("title"), Texts::say(notice.value(QStringLiteral("title")).toString(), true));
            QJsonObject body = notice.value(QStringLiteral("body")).toObject();
            body.insert(QStringLiteral("content"), Texts::say(body.value(QStringLiteral("content")).toString(), true));
            notice.insert(QStringLiteral("body"), body);
        }
        list.append(notice);
    }
    // Paging happens after the filter, so page numbers count just the notices of the requested
    // type.
    HttpReply reply = pagedReply(ctx, list);
    // Reading the first page is what makes the notices seen.
    if (reply.status == 200
        && reply.json.value(QStringLiteral("meta")).toObject().value(QStringLiteral("current_page")).toInt() == 1)
        u->noticeCount = 0;
    return reply;
}

HttpReply LocalServicePrivate::apiMpCommonly(RequestContext &)
{
    QJsonArray list;
    for (const QJsonValue &v : store.miniPrograms()) {
        QJsonObject o = v.toObject();
        // take() reads the flag and removes it in one step, so it is not sent to the client. An
        // entry without the flag reads as false and is skipped.
        if (o.take(QStringLiteral("commonly")).toBool())
            list.append(o);
    }
    return ok(list);
}

HttpReply LocalServicePrivate::apiMpFavorite(RequestContext &ctx)
{
    // The flags start as true because an absent parameter skips parsing and uses its default,
    // cursor 0 or size 40.
    bool okCursor = true, okSize = true;
    const QString cursorText = query(ctx, QStringLiteral("last_data_id"));
    const QString sizeText = query(ctx, QStringLiteral("pagesize"));
    const qint64 cursor = cursorText.isEmpty() ? 0 : cursorText.toLongLong(&okCursor);
    const int size = sizeText.isEmpty() ? 40 : sizeText.toInt(&okSize);
    if (!okCursor || cursor < 0 || !okSize || size < 1 || size > 100)
        return fail(400, QStringLiteral("Invalid page cursor or page size"));
    QJsonArray list;
    for (const QJsonValue &v : store.miniPrograms()) {
        QJsonObject o = v.toObject();
        o.remove(QStringLiteral("commonly"));
        // With cursor 40 and size 20 this takes the first 20 entries whose data_id is above 40.
        // Paging by the last id therefore needs the stored list in ascending data_id order. An
        // entry without a data_id reads as 0 and is never listed.
        if (o.value(QStringLiteral("data_id")).toInteger() > cursor && list.size() < size)
            list.append(o);
    }
    return ok(list);
}

HttpReply LocalServicePrivate::apiWorkScreen(RequestContext &)
{
    return ok(store.workScreen());
}

HttpReply LocalServicePrivate::apiCheckUpdate(RequestContext &ctx)
{
    const QJsonObject release = store.appRelease();
    // Through QVariant the build may be stored as a number or as text.
    const qint64 latest = release.value(QStringLiteral("build")).toVariant().toLongLong();
    bool numeric = false;
    qint64 running = QString::fromUtf8(ctx.request.value("build")).trimmed().toLongLong(&numeric);
    // A client that sends no readable build counts as build 0, so it is offered any release with a
    // positive build.
    if (!numeric)
        running = 0;
    // An equal build is up to date too: latest 120 with running 120 answers with null data, while
    // running 119 gets the release.
    if (release.isEmpty() || latest <= running)
        return ok(QJsonValue(), QStringLiteral("This is the latest version"));
    QJsonObject data;
    // Just these keys leave the store. Inserting an undefined value adds nothing, so a key the
    // release lacks is absent from the reply.
    for (const char *key : {"version", "build", "text", "file", "update_status"})
        data.insert(QLatin1String(key), release.value(QLatin1String(key)));
    return ok(data);
}

} // namespace Service
