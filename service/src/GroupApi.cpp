// Groups: the lists and records, membership, roles, switches, names and the logo.
// Group events reach the members as "tip" messages through the chat routing; their
// texts are the service's own Chinese texts, which the client's catalogue translates.
#include "LocalService_p.h"

#include <QJsonDocument>
#include <QUuid>

namespace Service {

namespace {

// Answers the requests that create, list, join, change and dissolve group chats. Handlers for
// existing groups mostly start with groupFor, which finds the group and checks the caller's
// standing in it; joining and the public card look the group up directly, since their caller may
// be an outsider. A handler then validates its input, changes the Group held by the store, and for
// changes the others should see calls groupTip, which stores one message and delivers it to a
// chosen list of receivers. Membership, admin rights and per-member prefs are kept in separate
// containers of the Group, so code that removes a member has to clear all three.
constexpr int kMaxGroupTitle = 50;
constexpr int kMaxGroupNick = 32;

// The service's texts for group errors and events, as the client's catalogue knows them.
const QString kNoGroup = QStringLiteral("未找到相关群");
const QString kNotMember = QStringLiteral("你不是此群聊成员");
const QString kDissolved = QStringLiteral("此群已解散");
const QString kNoLogoRight = QStringLiteral("你没有修改群头像的权限");
// These two fill %value% in the tips that setGroupSwitch sends.
const QString kOn = QStringLiteral("开启");
const QString kOff = QStringLiteral("关闭");
// Member tips, in the service's language like every group notice. The client's English
// catalogue has no rows for these yet, so an English client shows them as they are.
const QString kTipJoined = QStringLiteral("%name% 加入了群聊");
// Here %members% is filled with a plain string of joined names, while the role and mute tips below
// fill it with a tipUser object for one person.
const QString kTipRemoved = QStringLiteral("%name% 将 %members% 移出了群聊");
const QString kTipAdminSet = QStringLiteral("%name% 将 %members% 设为管理员");
const QString kTipAdminRevoked = QStringLiteral("%name% 取消了 %members% 的管理员身份");
const QString kTipMuted = QStringLiteral("%name% 禁止 %members% 发言");
const QString kTipUnmuted = QStringLiteral("%name% 解除了 %members% 的禁言");

// Trims the ids and drops blanks and repeats, keeping the order of first appearance: "7", " 7",
// "", "3" becomes "7", "3". Callers count the result against the member limit, so a repeat must
// not survive.
QStringList uniqueIds(const QStringList &raw)
{
    QStringList out;
    for (const QString &id : raw) {
        const QString t = id.trimmed();
        if (!t.isEmpty() && !out.contains(t))
            out << t;
    }
    return out;
}

// An empty keyword matches everything, so the list handlers need no separate path for an
// unfiltered request.
bool containsText(const QString &haystack, const QString &keyword)
{
    return keyword.isEmpty() || haystack.contains(keyword, Qt::CaseInsensitive);
}

} // namespace

// ---------------------------------------------------------------- helpers

Service::Group *LocalServicePrivate::groupFor(const RequestContext &ctx, const QString &groupId, GroupRole role,
                                              HttpReply *error, const QString &deniedText)
{
    // The checks run from general to specific: the group exists, the caller belongs to it, it is
    // still active, the caller has the role. The first failure fills *error and returns nullptr;
    // on success *error is untouched. Outsiders are thus told only that they are not members, even
    // when the group is dissolved.
    Service::Group *g = store.group(groupId.trimmed());
    if (!g) {
        *error = fail(404, kNoGroup);
        return nullptr;
    }
    if (!g->isMember(ctx.userId)) {
        *error = fail(403, kNotMember);
        return nullptr;
    }
    // Plain Member is the one role that still works on a dissolved group, which lets people view
    // it, adjust their own prefs and leave. ActiveMember asks for nothing beyond membership and
    // this check.
    if (role != GroupRole::Member && g->dissolved) {
        *error = fail(400, kDissolved);
        return nullptr;
    }
    // deniedText replaces the standard wording only in this role check and the next; the earlier
    // refusals keep their fixed texts.
    if (role == GroupRole::Manager && !g->isManager(ctx.userId)) {
        *error = fail(403, deniedText.isEmpty()
                               ? QStringLiteral("Only the group's creator or administrators can do this")
                               : deniedText);
        return nullptr;
    }
    if (role == GroupRole::Creator && ctx.userId != g->ownerId) {
        *error = fail(403, deniedText.isEmpty() ? QStringLiteral("Only the group's creator can do this") : deniedText);
        return nullptr;
    }
    return g;
}

// Builds the value for a person placeholder in a tip: the name to show and the profile page it
// leads to. The name is a copy taken now, so the stored tip keeps it after a later rename.
QJsonObject LocalServicePrivate::tipUser(const Service::User &u) const
{
    return QJsonObject{{QStringLiteral("text"), u.name},
                       {QStringLiteral("link"), QStringLiteral("/pages/info?user_id=") + u.id}};
}

// Sends one event to the given receivers, who need not be the current members: callers pass
// subsets, or people who have just been removed. The placeholders in the text are not filled in
// here; text and params travel side by side in the message.
void LocalServicePrivate::groupTip(const Service::Group &g, const QStringList &receivers, const QString &text,
                                   const QJsonObject &params, const QJsonObject &update)
{
    // Without receivers nothing is stored either, so callers may pass a list that turns out empty,
    // as apiGroupName does.
    if (receivers.isEmpty())
        return;
    QJsonObject content{{QStringLiteral("text"), text}, {QStringLiteral("params"), params}};
    // The update object carries new group values, such as a title or avatar, next to the text. It
    // is left out when empty, so its presence alone marks a tip that changes something.
    if (!update.isEmpty())
        content.insert(QStringLiteral("update"), update);
    // The service writes tips: they have no sender, so nobody can recall or "read" them.
    Service::StoredMessage m;
    m.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m.groupId = g.id;
    m.type = QStringLiteral("tip");
    m.data = QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
    m.time = now();
    // The message is stored once for the group, and each receiver then gets a view of that same
    // stored message made for them.
    const Service::StoredMessage &stored = store.storeMessage(m);
    for (const QString &r : receivers)
        deliver(r, messageView(stored, r));
}

// Takes a member out of all three containers and tells those who remain. Pass a userId that is not
// a reference to an element of g.members, because it is used again after the removal there.
void LocalServicePrivate::leaveGroup(Service::Group &g, const QString &userId)
{
    const Service::User *u = store.user(userId);
    const QJsonObject who = u ? tipUser(*u) : QJsonObject();
    g.members.removeAll(userId);
    g.admins.remove(userId);
    // With the prefs go the nickname, the mute and the private title, so someone who joins again
    // starts from defaults.
    g.prefs.remove(userId);
    // The member is already out of the list, so the tip reaches only the others. A dissolved group
    // gets no further tips about leaving.
    if (!g.dissolved)
        groupTip(g, g.members, QStringLiteral("%name% 退出了群聊"), {{QStringLiteral("name"), who}});
}

void LocalServicePrivate::dissolveGroup(Service::Group &g, const QString &byUserId)
{
    // The group is only marked: it stays in the store with its members, who can still open it and
    // leave it one by one. From here on groupFor refuses every role except Member.
    g.dissolved = true;
    // groupTip does not look at the dissolved flag, so this last message still goes out.
    if (const Service::User *u = store.user(byUserId))
        groupTip(g, g.members, QStringLiteral("%name% 解散了群聊"), {{QStringLiteral("name"), tipUser(*u)}});
    say(QStringLiteral("group %1 dissolved").arg(g.id));
}

// Shared body of the group-wide switches. The tip text must be UTF-8 and is expected to hold
// %name% and %value%, the two params supplied below.
HttpReply LocalServicePrivate::setGroupSwitch(RequestContext &ctx, bool Service::Group::*field, const char *tipText)
{
    HttpReply error;
    Service::Group *g = groupFor(ctx, ctx.form.value(QStringLiteral("id")), GroupRole::Manager, &error);
    if (!g)
        return error;
    bool value = false;
    if (!readFlag(ctx.form.value(QStringLiteral("value")), &value))
        return fail(400, QStringLiteral("Invalid switch value"));
    // Setting a switch to the value it already has succeeds silently, so repeated requests do not
    // fill the chat with tips.
    if (g->*field != value) {
        g->*field = value;
        groupTip(*g, g->members, QString::fromUtf8(tipText),
                 {{QStringLiteral("name"), tipUser(*store.user(ctx.userId))},
                  {QStringLiteral("value"), value ? kOn : kOff}});
    }
    return ok(QJsonObject(), QStringLiteral("Saved"));
}

// Shared body of the switches a member sets for themselves. The value is kept in the caller's own
// prefs and no tip is sent; the Member role lets it work in a dissolved group too.
HttpReply LocalServicePrivate::setMemberSwitch(RequestContext &ctx, bool Service::MemberPrefs::*field)
{
    HttpReply error;
    Service::Group *g = groupFor(ctx, ctx.form.value(QStringLiteral("id")), GroupRole::Member, &error);
    if (!g)
        return error;
    bool value = false;
    if (!readFlag(ctx.form.value(QStringLiteral("value")), &value))
        return fail(400, QStringLiteral("Invalid switch value"));
    // Indexing creates the prefs entry on first use, so members without one need no special
    // handling.
    g->prefs[ctx.userId].*field = value;
    return ok(QJsonObject(), QStringLiteral("Saved"));
}

// ---------------------------------------------------------------- lists and records

HttpReply LocalServicePrivate::apiGroupList(RequestContext &ctx)
{
    const QString keyword = query(ctx, QStringLiteral("keyword")).trimmed();
    QJsonArray list;
    for (const Service::Group &g : store.groups()) {
        // Dissolved groups drop out of the list although their members still belong to them.
        if (!g.isMember(ctx.userId) || g.dissolved)
            continue;
        const QJsonObject record = store.groupRecord(ctx.userId, g);
        // The filter reads the title from the record built for this caller, not g.title, so it
        // searches what the reply will show.
        if (containsText(record.value(QStringLiteral("title")).toString(), keyword))
            list.append(record);
    }
    return pagedReply(ctx, list);
}

HttpReply LocalServicePrivate::apiCreateGroup(RequestContext &ctx)
{
    const QString title = ctx.form.value(QStringLiteral("title")).trimmed();
    if (title.isEmpty())
        return fail(400, QStringLiteral("Please enter a group name"));
    if (title.size() > kMaxGroupTitle)
        return fail(400, QStringLiteral("The group name can have at most %1 characters").arg(kMaxGroupTitle));
    // The group is assembled in a local object, so a refusal further down leaves nothing behind in
    // the store.
    Service::Group g;
    g.title = title;
    g.ownerId = ctx.userId;
    g.members << ctx.userId;
    // Only the creator's contacts can be put into a group without asking them.
    for (const QString &id : uniqueIds(ctx.form.values(QStringLiteral("members")))) {
        // The creator was put in first and must not appear twice: creator "1" sending "2", " 2",
        // "1", "3" ends up with members "1", "2", "3".
        if (id == ctx.userId)
            continue;
        // One id that is unknown or not a contact refuses the whole request; it is not quietly
        // dropped.
        if (!store.user(id) || !store.areFriends(ctx.userId, id))
            return fail(400, QStringLiteral("Only your contacts can be added to a group"));
        g.members << id;
    }
    // The count includes the creator, so at most maxMembers - 1 others can be named.
    if (g.members.size() > g.maxMembers)
        return fail(400, QStringLiteral("A group can have at most %1 members").arg(g.maxMembers));
    // The local object is moved from here, so everything below has to read from created.
    const Service::Group &created = store.addGroup(std::move(g));
    groupTip(created, created.members, QStringLiteral("%name% 创建了群聊"),
             {{QStringLiteral("name"), tipUser(*store.user(ctx.userId))}});
    say(QStringLiteral("user %1 created group %2").arg(ctx.userId, created.id));
    return ok(QJsonObject{{QStringLiteral("id"), created.id},
                          {QStringLiteral("group_id"), created.id},
                          {QStringLiteral("user_id"), QString()},
                          {QStringLiteral("title"), created.title},
                          {QStringLiteral("logo"), created.avatar},
                          {QStringLiteral("avatar"), created.avatar}},
              QStringLiteral("Group created"));
}

HttpReply LocalServicePrivate::apiGroupSimpleInfo(RequestContext &ctx)
{
    // The card a group's QR code leads to: any signed-in user may see it.
    const Service::Group *g = store.group(ctx.args.value(0));
    if (!g)
        return fail(404, kNoGroup);
    return ok(store.groupSimpleRecord(*g));
}

HttpReply LocalServicePrivate::apiGroupMembers(RequestContext &ctx)
{
    HttpReply error;
    const Service::Group *g = groupFor(ctx, query(ctx, QStringLiteral("group_id")), GroupRole::Member, &error);
    if (!g)
        return error;
    const QString keyword = query(ctx, QStringLiteral("keyword")).trimmed();
    QJsonArray list;
    for (const QString &id : g->members) {
        const Service::User *m = store.user(id);
        // Member ids without a user are passed over, so the list can be shorter than g->members.
        if (!m)
            continue;
        const QJsonObject record = store.memberRecord(ctx.userId, *g, *m);
        // A member is found by the name in the record made for this caller, by their account name
        // or by their username; one match is enough.
        if (containsText(record.value(QStringLiteral("name")).toString(), keyword) || containsText(m->name, keyword)
            || containsText(m->username, keyword))
            list.append(record);
    }
    return pagedReply(ctx, list);
}

// ---------------------------------------------------------------- membership

HttpReply LocalServicePrivate::apiInviteJoinGroup(RequestContext &ctx)
{
    HttpReply error;
    Service::Group *g = groupFor(ctx, ctx.form.value(QStringLiteral("group_id")), GroupRole::ActiveMember, &error);
    if (!g)
        return error;
    // Managers pass both switches below. For others allowInvite must be on and needValidate off.
    const bool manager = g->isManager(ctx.userId);
    if (!manager && !g->allowInvite)
        return fail(403, QStringLiteral("Only the group's administrators can invite"));
    // There is no approval step: where joining needs one, only administrators add people.
    if (!manager && g->needValidate)
        return fail(403, QStringLiteral("Joining this group needs an administrator's approval"));
    const QStringList ids = uniqueIds(ctx.form.values(QStringLiteral("members")));
    if (ids.isEmpty())
        return fail(400, QStringLiteral("Please choose whom to invite"));
    QStringList invited;
    for (const QString &id : ids) {
        // People already in the group are skipped before the contact check, so a mixed selection
        // works even if an existing member is not the caller's contact.
        if (g->isMember(id))
            continue;
        if (!store.user(id) || !store.areFriends(ctx.userId, id))
            return fail(400, QStringLiteral("Only your contacts can be invited"));
        invited << id;
    }
    if (invited.isEmpty())
        return ok(QJsonObject(), QStringLiteral("They are members already"));
    // Only the new people are added to the count. With a limit of 5 and 3 members, inviting 2
    // gives 5 and passes, inviting 3 gives 6 and is refused whole.
    if (g->members.size() + invited.size() > g->maxMembers)
        return fail(400, QStringLiteral("A group can have at most %1 members").arg(g->maxMembers));

    // The old list is copied before it grows, because the two sides get different tips: earlier
    // members read who was invited, the newcomers that they were invited.
    const QStringList before = g->members;
    g->members << invited;
    QStringList names;
    for (const QString &id : std::as_const(invited))
        names << store.user(id)->name;
    const QJsonObject who = tipUser(*store.user(ctx.userId));
    groupTip(*g, before, QStringLiteral("%name% 邀请了 %members% 加入群聊"),
             {{QStringLiteral("name"), who}, {QStringLiteral("members"), names.join(QStringLiteral("、"))}});
    groupTip(*g, invited, QStringLiteral("%name% 邀请你加入了群聊"), {{QStringLiteral("name"), who}});
    return ok(QJsonObject(), QStringLiteral("Invited"));
}

HttpReply LocalServicePrivate::apiJoinGroup(RequestContext &ctx)
{
    // The caller is not a member yet, so groupFor would refuse them; the existence and dissolved
    // checks are repeated here by hand.
    Service::Group *g = store.group(ctx.args.value(0));
    if (!g)
        return fail(404, kNoGroup);
    if (g->dissolved)
        return fail(400, kDissolved);
    if (g->isMember(ctx.userId))
        return ok(QJsonObject(), QStringLiteral("You are a member already"));
    if (g->needValidate)
        return fail(403, QStringLiteral("Joining this group needs an administrator's approval"));
    // One person is about to be added, so a group already at the limit is full: with a limit of 5,
    // a fourth member can be followed by one more, a fifth cannot.
    if (g->members.size() >= g->maxMembers)
        return fail(400, QStringLiteral("This group is full"));
    // Added before the tip is sent, so the newcomer receives it as well.
    g->members << ctx.userId;
    groupTip(*g, g->members, kTipJoined, {{QStringLiteral("name"), tipUser(*store.user(ctx.userId))}});
    return ok(QJsonObject(), QStringLiteral("Joined"));
}

HttpReply LocalServicePrivate::apiOutGroup(RequestContext &ctx)
{
    HttpReply error;
    Service::Group *g = groupFor(ctx, ctx.args.value(0), GroupRole::Member, &error);
    if (!g)
        return error;
    // An active group therefore always keeps its creator here; once it is dissolved the creator
    // may leave like anyone else.
    if (g->ownerId == ctx.userId && !g->dissolved)
        return fail(400, QStringLiteral("The creator cannot leave the group; dissolve it instead"));
    leaveGroup(*g, ctx.userId);
    return ok(QJsonObject(), QStringLiteral("You left the group"));
}

HttpReply LocalServicePrivate::apiStopGroup(RequestContext &ctx)
{
    HttpReply error;
    Service::Group *g = groupFor(ctx, ctx.args.value(0), GroupRole::Creator, &error,
                                 QStringLiteral("Only the group's creator can dissolve it"));
    if (!g)
        return error;
    // A second request does not get this far, because groupFor refuses the Creator role on a
    // dissolved group.
    dissolveGroup(*g, ctx.userId);
    return ok(QJsonObject(), QStringLiteral("The group is dissolved"));
}

HttpReply LocalServicePrivate::apiRemoveGroupMembers(RequestContext &ctx)
{
    HttpReply error;
    Service::Group *g = groupFor(ctx, ctx.form.value(QStringLiteral("group_id")), GroupRole::Manager, &error);
    if (!g)
        return error;
    const QStringList ids = uniqueIds(ctx.form.values(QStringLiteral("members")));
    if (ids.isEmpty())
        return fail(400, QStringLiteral("Please choose whom to remove"));
    // All or nothing: every id is checked before anyone is removed.
    for (const QString &id : ids) {
        // The id comes from the request, so the echoed part is cut to 32 characters.
        if (!g->isMember(id))
            return fail(400, QStringLiteral("Not a member of this group: %1").arg(id.left(32)));
        if (id == g->ownerId)
            return fail(403, QStringLiteral("The creator cannot be removed"));
        // Only an administrator can get here with their own id, since the creator was caught by
        // the check above.
        if (id == ctx.userId)
            return fail(400, QStringLiteral("Use \"Exit group chat\" to leave"));
        // Administrators can remove ordinary members only; removing one of their own rank takes
        // the creator.
        if (g->admins.contains(id) && ctx.userId != g->ownerId)
            return fail(403, QStringLiteral("Only the creator can remove an administrator"));
    }
    QStringList names;
    for (const QString &id : ids) {
        g->members.removeAll(id);
        g->admins.remove(id);
        g->prefs.remove(id);
        // A member whose user no longer exists is still removed and is just missing from the names
        // in the tip.
        if (const Service::User *u = store.user(id))
            names << u->name;
    }
    // The removed are told too: the tip is the last their copy of the group shows.
    groupTip(*g, g->members + ids, kTipRemoved,
             {{QStringLiteral("name"), tipUser(*store.user(ctx.userId))},
              {QStringLiteral("members"), names.join(QStringLiteral("、"))}});
    return ok(QJsonObject(), QStringLiteral("Removed"));
}

// ---------------------------------------------------------------- roles

namespace {

// The member a role or mute change is about; never the creator.
const Service::User *targetMember(const Service::Store &store, const Service::Group &g, const QString &id,
                                  HttpReply *error)
{
    // Returns the user or fills *error, in the manner of otherUser and groupFor. An unknown id and
    // a user outside the group get the same answer.
    const Service::User *u = store.user(id.trimmed());
    if (!u || !g.isMember(u->id))
        *error = LocalServicePrivate::fail(400, QStringLiteral("Not a member of this group"));
    else if (u->id == g.ownerId)
        *error = LocalServicePrivate::fail(403, QStringLiteral("This does not apply to the group's creator"));
    else
        return u;
    return nullptr;
}

} // namespace

HttpReply LocalServicePrivate::apiSetGroupAdmin(RequestContext &ctx)
{
    HttpReply error;
    Service::Group *g = groupFor(ctx, ctx.form.value(QStringLiteral("group_id")), GroupRole::Creator, &error,
                                 QStringLiteral("Only the group's creator can appoint administrators"));
    // targetMember runs only with a group, so when groupFor has failed its error is kept, and the
    // single test of m covers both failures.
    const Service::User *m = g ? targetMember(store, *g, ctx.form.value(QStringLiteral("user_id")), &error) : nullptr;
    if (!m)
        return error;
    // Appointing someone who already is an administrator reports success without a second tip.
    if (!g->admins.contains(m->id)) {
        g->admins.insert(m->id);
        groupTip(*g, g->members, kTipAdminSet,
                 {{QStringLiteral("name"), tipUser(*store.user(ctx.userId))},
                  {QStringLiteral("members"), tipUser(*m)}});
    }
    return ok(QJsonObject(), QStringLiteral("Saved"));
}

HttpReply LocalServicePrivate::apiCancelGroupAdmin(RequestContext &ctx)
{
    HttpReply error;
    Service::Group *g = groupFor(ctx, ctx.form.value(QStringLiteral("group_id")), GroupRole::Creator, &error,
                                 QStringLiteral("Only the group's creator can revoke administrators"));
    const Service::User *m = g ? targetMember(store, *g, ctx.form.value(QStringLiteral("user_id")), &error) : nullptr;
    if (!m)
        return error;
    // remove tells whether the id was in the set, so the tip goes out only when a right was really
    // taken away.
    if (g->admins.remove(m->id))
        groupTip(*g, g->members, kTipAdminRevoked,
                 {{QStringLiteral("name"), tipUser(*store.user(ctx.userId))},
                  {QStringLiteral("members"), tipUser(*m)}});
    return ok(QJsonObject(), QStringLiteral("Saved"));
}

// Mutes or unmutes one member, unlike apiGroupStopChat, which sets a flag for the whole group.
HttpReply LocalServicePrivate::apiMemberStopChat(RequestContext &ctx)
{
    HttpReply error;
    Service::Group *g = groupFor(ctx, ctx.form.value(QStringLiteral("id")), GroupRole::Manager, &error);
    const Service::User *m = g ? targetMember(store, *g, ctx.form.value(QStringLiteral("user_id")), &error) : nullptr;
    if (!m)
        return error;
    if (m->id == ctx.userId)
        return fail(400, QStringLiteral("You cannot mute yourself"));
    // The creator as a target is already refused by targetMember, so this leaves administrators,
    // whom only the creator may mute or unmute.
    if (g->admins.contains(m->id) && ctx.userId != g->ownerId)
        return fail(403, QStringLiteral("Only the creator can mute an administrator"));
    bool value = false;
    if (!readFlag(ctx.form.value(QStringLiteral("value")), &value))
        return fail(400, QStringLiteral("Invalid switch value"));
    // Compared first so that the tip marks a real change; the indexing itself may add a default
    // prefs entry.
    if (g->prefs[m->id].muted != value) {
        g->prefs[m->id].muted = value;
        groupTip(*g, g->members, value ? kTipMuted : kTipUnmuted,
                 {{QStringLiteral("name"), tipUser(*store.user(ctx.userId))},
                  {QStringLiteral("members"), tipUser(*m)}});
    }
    return ok(QJsonObject(), QStringLiteral("Saved"));
}

// ---------------------------------------------------------------- switches

HttpReply LocalServicePrivate::apiGroupAllowInvite(RequestContext &ctx)
{
    // The tip says who turned the switch which way: %value% becomes the on or off word, followed
    // by the name of the switch.
    return setGroupSwitch(ctx, &Service::Group::allowInvite, "%name% %value% 允许邀请");
}

HttpReply LocalServicePrivate::apiGroupStopChat(RequestContext &ctx)
{
    return setGroupSwitch(ctx, &Service::Group::stopChat, "%name% %value% 禁止发言");
}

HttpReply LocalServicePrivate::apiGroupNeedValidate(RequestContext &ctx)
{
    return setGroupSwitch(ctx, &Service::Group::needValidate, "%name% %value% 进群验证");
}

// The flag is only stored and announced here; the contact handlers do not consult it when someone
// is added.
HttpReply LocalServicePrivate::apiGroupCanAddFriend(RequestContext &ctx)
{
    return setGroupSwitch(ctx, &Service::Group::canAddFriend, "%name% %value% 允许互加好友");
}

HttpReply LocalServicePrivate::apiGroupShowNick(RequestContext &ctx)
{
    // Silent, like the two switches below: these concern one member's own settings, so the group
    // is not told.
    return setMemberSwitch(ctx, &Service::MemberPrefs::showNick);
}

HttpReply LocalServicePrivate::apiGroupIsTop(RequestContext &ctx)
{
    return setMemberSwitch(ctx, &Service::MemberPrefs::isTop);
}

HttpReply LocalServicePrivate::apiGroupRemind(RequestContext &ctx)
{
    return setMemberSwitch(ctx, &Service::MemberPrefs::remind);
}

// ---------------------------------------------------------------- names and logo

HttpReply LocalServicePrivate::apiGroupNick(RequestContext &ctx)
{
    HttpReply error;
    // ActiveMember is asked for, so unlike the private title a nickname can no longer be changed
    // once the group is dissolved.
    Service::Group *g = groupFor(ctx, ctx.form.value(QStringLiteral("id")), GroupRole::ActiveMember, &error);
    if (!g)
        return error;
    const QString nick = ctx.form.value(QStringLiteral("title")).trimmed();
    // Only the upper limit is checked: an empty nickname is allowed and clears the old one.
    if (nick.size() > kMaxGroupNick)
        return fail(400, QStringLiteral("The nickname can have at most %1 characters").arg(kMaxGroupNick));
    g->prefs[ctx.userId].nick = nick;
    return ok(QJsonObject(), QStringLiteral("Saved"));
}

HttpReply LocalServicePrivate::apiGroupName(RequestContext &ctx)
{
    HttpReply error;
    Service::Group *g = groupFor(ctx, ctx.form.value(QStringLiteral("id")), GroupRole::Manager, &error,
                                 QStringLiteral("Only the group's creator or administrators can rename it"));
    if (!g)
        return error;
    const QString title = ctx.form.value(QStringLiteral("title")).trimmed();
    if (title.isEmpty())
        return fail(400, QStringLiteral("Please enter a group name"));
    if (title.size() > kMaxGroupTitle)
        return fail(400, QStringLiteral("The group name can have at most %1 characters").arg(kMaxGroupTitle));
    // An unchanged name ends here, before any tip is sent.
    if (title == g->title)
        return ok(QJsonObject(), QStringLiteral("Saved"));
    g->title = title;
    // Members who named the group themselves keep their name for it.
    QStringList renamed, kept;
    // Splits the members by whether they set a title of their own. If only "2" of "1", "2", "3"
    // did, renamed is "1", "3" and kept is "2". value() reads without creating prefs entries,
    // which indexing would do.
    for (const QString &id : std::as_const(g->members))
        (g->prefs.value(id).remarkTitle.isEmpty() ? renamed : kept) << id;
    const QJsonObject params{{QStringLiteral("name"), tipUser(*store.user(ctx.userId))},
                             {QStringLiteral("value"), title}};
    const QString text = QStringLiteral("%name% 修改群聊名称为 %value%");
    // Both halves read the same text, but only this one carries the update with the new title; the
    // others are informed without it. As these are two groupTip calls, up to two messages are
    // stored.
    groupTip(*g, renamed, text, params, {{QStringLiteral("title"), title}});
    groupTip(*g, kept, text, params);
    return ok(QJsonObject(), QStringLiteral("Saved"));
}

HttpReply LocalServicePrivate::apiGroupRemarkTitle(RequestContext &ctx)
{
    HttpReply error;
    Service::Group *g = groupFor(ctx, ctx.form.value(QStringLiteral("id")), GroupRole::Member, &error);
    if (!g)
        return error;
    const QString title = ctx.form.value(QStringLiteral("title")).trimmed();
    if (title.size() > kMaxGroupTitle)
        return fail(400, QStringLiteral("The name can have at most %1 characters").arg(kMaxGroupTitle));
    // An empty title removes the private name, which puts the member back among those whose title
    // follows a rename.
    g->prefs[ctx.userId].remarkTitle = title;
    return ok(QJsonObject(), QStringLiteral("Saved"));
}

HttpReply LocalServicePrivate::apiGroupLogo(RequestContext &ctx)
{
    HttpReply error;
    Service::Group *g = groupFor(ctx, ctx.args.value(0), GroupRole::Manager, &error, kNoLogoRight);
    if (!g)
        return error;
    // Runs after the rights check, so an image from someone who may not change the logo is not
    // stored. An empty url means failure, with the reason left in error.
    const QString url = storeImage(ctx, &error);
    if (url.isEmpty())
        return error;
    g->avatar = url;
    // There is no private logo to respect, so unlike a rename this update goes to all members in a
    // single tip.
    groupTip(*g, g->members, QStringLiteral("%name% 修改了群聊头像"),
             {{QStringLiteral("name"), tipUser(*store.user(ctx.userId))}}, {{QStringLiteral("avatar"), url}});
    return ok(QJsonObject{{QStringLiteral("file"), url}}, QStringLiteral("Saved"));
}

} // namespace Service
