// Contacts: search, adding and removing, the blacklist, remarks and the per-contact
// chat switches.
#include "LocalService_p.h"

#include <QRegularExpression>

namespace Service {

namespace {

// Answers the requests by which a user finds other accounts and manages contacts, blacklist and
// private notes about them. Handlers that act on another person first resolve the id through
// otherUser and return its error when it gives no user. After that they change either the
// friendship, which the store keeps for the pair, or the caller's own record: its blacklist and
// its contacts map of ContactPrefs. The four chat switches share setContactSwitch and differ only
// in the field and value they pass.
constexpr int kMaxRemarkName = 32;
constexpr int kMaxTag = 32;
constexpr int kMaxRemarkPhone = 30;
constexpr int kMaxRemark = 200;

// Another existing user named by a path id; the caller is never their own "other".
const Service::User *otherUser(const Service::Store &store, const RequestContext &ctx, const QString &id,
                               HttpReply *error)
{
    // On success the user is returned and *error stays untouched; otherwise *error is filled and
    // nullptr comes back. Callers therefore test the pointer and never the reply.
    const Service::User *u = store.user(id.trimmed());
    if (!u)
        *error = LocalServicePrivate::fail(404, QStringLiteral("User not found"));
    else if (u->id == ctx.userId)
        *error = LocalServicePrivate::fail(400, QStringLiteral("That is your own account"));
    else
        return u;
    return nullptr;
}

} // namespace

HttpReply LocalServicePrivate::apiBlackList(RequestContext &ctx)
{
    QJsonArray list;
    // An id that no longer resolves to a user is skipped, so the reply can be shorter than the
    // stored blacklist.
    for (const QString &id : store.user(ctx.userId)->blacklist)
        if (const Service::User *u = store.user(id))
            list.append(store.contactRecord(ctx.userId, *u));
    return ok(list);
}

HttpReply LocalServicePrivate::apiFriendSearch(RequestContext &ctx)
{
    const QString keyword = ctx.form.value(QStringLiteral("keyword")).trimmed();
    if (keyword.isEmpty())
        return fail(400, QStringLiteral("Please enter an account or phone number"));
    // An overlong keyword is refused before any account is scanned, with the same text as a search
    // that finds nothing.
    if (keyword.size() > 64)
        return fail(400, QStringLiteral("No user found"));
    // The account id, or a phone number its owner lets others find.
    const Service::User *found = nullptr;
    // The address of the loop variable is kept after the loop, so users() has to hand out the
    // store's own container and not a temporary copy.
    for (const Service::User &u : store.users())
        if (u.username.compare(keyword, Qt::CaseInsensitive) == 0)
            found = &u;
    // Phone numbers are tried only when no username matched, so a username that looks like a
    // number wins over a phone. The number must match exactly, and only a stored "0" hides it: a
    // user who never touched the setting can be found.
    if (!found) {
        for (const Service::User &u : store.users())
            if (!u.phone.isEmpty() && u.phone == keyword
                && u.settings.value(QStringLiteral("search_by_phone")) != QLatin1String("0"))
                found = &u;
    }
    if (!found)
        return fail(404, QStringLiteral("No user found"));
    return ok(store.profileRecord(ctx.userId, *found));
}

HttpReply LocalServicePrivate::apiFriendAdd(RequestContext &ctx)
{
    HttpReply error;
    const Service::User *other = otherUser(store, ctx, ctx.form.value(QStringLiteral("user_id")), &error);
    if (!other)
        return error;
    // This test comes before the block test, so someone who was blocked but is still a contact
    // gets the friendly answer, not the 403.
    if (store.areFriends(ctx.userId, other->id))
        return ok(QJsonObject(), QStringLiteral("Already in your contacts"));
    // Whom a user blocked cannot make themselves a contact.
    if (store.isBlocked(other->id, ctx.userId))
        return fail(403, QStringLiteral("This user cannot be added"));
    // The id is copied, so the steps after the friendship change do not depend on the pointer
    // obtained before it.
    const QString otherId = other->id;
    store.addFriendship(ctx.userId, otherId);
    const Service::User *me = store.user(ctx.userId);
    // The friendship already stands at this point: the other side is informed, not asked, and the
    // link leads to the caller's profile.
    store.addNotice(
        otherId,
        QJsonObject{{QStringLiteral("type"), QStringLiteral("friend")},
                    {QStringLiteral("title"), QStringLiteral("New contact")},
                    {QStringLiteral("body"),
                     QJsonObject{{QStringLiteral("logo"), me->avatar},
                                 {QStringLiteral("content"),
                                  QStringLiteral("%1 (%2) added you to their contacts.").arg(me->name, me->username)},
                                 {QStringLiteral("link"), QStringLiteral("/pages/info?user_id=") + me->id}}}});
    return ok(QJsonObject(), QStringLiteral("Added"));
}

HttpReply LocalServicePrivate::apiFriendDelete(RequestContext &ctx)
{
    HttpReply error;
    const Service::User *other = otherUser(store, ctx, ctx.args.value(0), &error);
    if (!other)
        return error;
    if (!store.areFriends(ctx.userId, other->id))
        return fail(400, QStringLiteral("This user is not in your contacts"));
    store.removeFriendship(ctx.userId, other->id);
    // Deleting also forgets what the user noted and unblocks, as the profile page shows.
    Service::User *me = store.user(ctx.userId);
    // Only the caller's own record is cleaned here; the prefs and blacklist the other user keeps
    // about the caller stay as they are.
    me->contacts.remove(other->id);
    me->blacklist.removeAll(other->id);
    return ok(QJsonObject(), QStringLiteral("Deleted"));
}

// Blocking needs no existing friendship and does not end one; the friendship and the caller's
// prefs for that user are left alone.
HttpReply LocalServicePrivate::apiFriendBlack(RequestContext &ctx)
{
    HttpReply error;
    const Service::User *other = otherUser(store, ctx, ctx.args.value(0), &error);
    if (!other)
        return error;
    Service::User *me = store.user(ctx.userId);
    // The check keeps each id in the list once, so blocking twice succeeds and changes nothing.
    if (!me->blacklist.contains(other->id))
        me->blacklist.append(other->id);
    return ok(QJsonObject(), QStringLiteral("Added to the blacklist"));
}

HttpReply LocalServicePrivate::apiFriendBlackOut(RequestContext &ctx)
{
    HttpReply error;
    const Service::User *other = otherUser(store, ctx, ctx.args.value(0), &error);
    if (!other)
        return error;
    // Removing an id that is not listed does nothing and still reports success.
    store.user(ctx.userId)->blacklist.removeAll(other->id);
    return ok(QJsonObject(), QStringLiteral("Removed from the blacklist"));
}

// The field arrives as a pointer to member, so one body serves each bool of ContactPrefs. Its user
// id comes from the first path argument, not from the form.
HttpReply LocalServicePrivate::setContactSwitch(RequestContext &ctx, bool Service::ContactPrefs::*field, bool value)
{
    HttpReply error;
    const Service::User *other = otherUser(store, ctx, ctx.args.value(0), &error);
    if (!other)
        return error;
    // Indexing creates default prefs when the caller has none for this user, so a switch can be
    // saved for someone who is not a contact.
    store.user(ctx.userId)->contacts[other->id].*field = value;
    return ok(QJsonObject(), QStringLiteral("Saved"));
}

HttpReply LocalServicePrivate::apiFriendTop(RequestContext &ctx)
{
    return setContactSwitch(ctx, &Service::ContactPrefs::isTop, true);
}

HttpReply LocalServicePrivate::apiFriendCancelTop(RequestContext &ctx)
{
    return setContactSwitch(ctx, &Service::ContactPrefs::isTop, false);
}

HttpReply LocalServicePrivate::apiFriendRemind(RequestContext &ctx)
{
    return setContactSwitch(ctx, &Service::ContactPrefs::remind, true);
}

HttpReply LocalServicePrivate::apiFriendCancelRemind(RequestContext &ctx)
{
    return setContactSwitch(ctx, &Service::ContactPrefs::remind, false);
}

// Replaces all four notes at once: a field sent empty clears the stored one, so the client has to
// send the values it wants to keep.
HttpReply LocalServicePrivate::apiFriendRemark(RequestContext &ctx)
{
    HttpReply error;
    const Service::User *other = otherUser(store, ctx, ctx.form.value(QStringLiteral("user_id")), &error);
    if (!other)
        return error;
    const QString name = ctx.form.value(QStringLiteral("name")).trimmed();
    const QString tag = ctx.form.value(QStringLiteral("tag")).trimmed();
    const QString phone = ctx.form.value(QStringLiteral("phone")).trimmed();
    const QString remark = ctx.form.value(QStringLiteral("remark")).trimmed();
    // The star lets an empty number through, which is how it is cleared, and the hyphen stands
    // last in the class so that it means itself. "+1 (23) 4-5" passes, "12a" does not. Being
    // static, the pattern is built once.
    static const QRegularExpression phoneRe(QStringLiteral("^[0-9+() -]*$"));
    // Sizes count UTF-16 units, so a character outside the basic plane, such as most emoji, uses
    // up two of the 32.
    if (name.size() > kMaxRemarkName)
        return fail(400, QStringLiteral("The remark name can have at most %1 characters").arg(kMaxRemarkName));
    if (tag.size() > kMaxTag)
        return fail(400, QStringLiteral("The tag can have at most %1 characters").arg(kMaxTag));
    if (phone.size() > kMaxRemarkPhone || !phoneRe.match(phone).hasMatch())
        return fail(400, QStringLiteral("Please enter a valid phone number"));
    if (remark.size() > kMaxRemark)
        return fail(400, QStringLiteral("The description can have at most %1 characters").arg(kMaxRemark));
    // The record is touched only after all checks have passed, so a refused request leaves the old
    // notes whole.
    Service::ContactPrefs &prefs = store.user(ctx.userId)->contacts[other->id];
    prefs.name = name;
    prefs.tag = tag;
    prefs.phone = phone;
    prefs.remark = remark;
    return ok(QJsonObject(), QStringLiteral("Saved"));
}

} // namespace Service
