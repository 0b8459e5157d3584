/*
 * Carries out what the contacts pages ask for: relation changes, remarks, profile loading, the
 * blacklist and the searches. The functions in the Contacts namespace do the work and may throw.
 * The small task coroutines below them turn results into QVariant, several also turning an
 * exception into a log line and an empty answer, and ContactsQml hands those tasks to QML. Work
 * that waits on the service takes a Session::Guard before its first wait and checks it afterwards,
 * so a late reply cannot touch the next user's state. Relation and remark requests go through
 * FriendAction, which owns the loading mask and the follow-up refreshes.
 */
#include "contacts/Contacts.h"

#include "core/AppRouter.h"
#include "messaging/ChatLogic.h"
#include "contacts/ContactListModel_p.h"
#include "messaging/model/ContactModel.h"
#include "contacts/FriendAction.h"
#include "contacts/Groups_p.h"
#include "core/Global.h"
#include "messaging/db/ImDb.h"
#include "core/Session.h"
#include "messaging/SystemAction.h"
#include "core/UI.h"
#include "core/api/friend_api.h"
#include "core/SharedRules.h"
#include "core/Log.h"
#include "shell/SearchSequence.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QSet>
#include <QUrl>

namespace {

const QString kQml = QStringLiteral("qrc:/Kavrel/Contacts/");

// Coroutines of GCC 12 reject string literals streamed into the logger: log from here.
void warn(const char *what, const char *why = nullptr)
{
    if (why)
        qCWarning(lcContacts).noquote() << what << why;
    else
        qCWarning(lcContacts).noquote() << what;
}

} // namespace

namespace Contacts {

void install()
{
    // The page name doubles as the QML file name: "InfoPage" is registered with kQml +
    // "InfoPage.qml". Renaming a page therefore means renaming its file and every route that uses
    // the name.
    for (const char *page : {"ContactPage", "InfoPage", "RemarkPage", "AddFriendPage", "BlackListPage",
                             "ContactSelectPage", "SearchUserPage", "SearchContactPage"}) {
        const QString name = QString::fromLatin1(page);
        AppRouter::registerPage(name, QUrl(kQml + name + QStringLiteral(".qml")));
    }
    ContactListModel::instance();
    Groups::install();
}

QCoro::Task<std::optional<Profile>> changeRelation(Profile profile, Relation relation)
{
    const QString id = profile.id;
    // Taken before the request so that the check after it compares against the session that asked.
    // The wait is longer than the request alone: after a successful reply, these four actions also
    // wait for the friend list refresh.
    const Session::Guard guard;
    bool ok = false;
    switch (relation) {
    case Relation::Add:
        ok = co_await FriendAction::add(id);
        break;
    case Relation::Delete:
        ok = co_await FriendAction::remove(id);
        break;
    case Relation::Block:
        ok = co_await FriendAction::addToBlack(id);
        break;
    case Relation::Unblock:
        ok = co_await FriendAction::removeFromBlack(id);
        break;
    }
    // A refusal, or an answer for a session that has ended, changes nothing.
    if (!ok || !guard.alive())
        co_return std::nullopt;
    // The flags change in the local copy once the service has agreed, so the caller's own profile
    // is untouched until it takes the returned one.
    switch (relation) {
    case Relation::Add:
        profile.isFriend = true;
        break;
    // Deleting clears the blacklist flag too, so a blocked contact who is deleted comes back with
    // both flags false.
    case Relation::Delete:
        profile.isFriend = false;
        profile.isBlack = false;
        break;
    // Blocking someone does not make them a contact.
    case Relation::Block:
        profile.isBlack = true;
        break;
    case Relation::Unblock:
        profile.isBlack = false;
        break;
    }
    // One-to-one conversations are keyed by "_" and the user id: user 42 has the uuid "_42". Both
    // flags are sent together, whichever of them changed.
    ChatLogic::setInfo({.uuid = QStringLiteral("_") + id, .userId = id, .isFriend = profile.isFriend,
                        .isBlack = profile.isBlack});
    co_return profile;
}

// While a remark name is set, name holds the remark and userNick the user's own name. "Ann" given
// the remark "Sis" becomes name "Sis", userNick "Ann"; a second remark "Boss" replaces name and
// leaves userNick alone; an empty form name then brings back name "Ann" with an empty userNick.
Profile applyRemark(Profile profile, const RemarkForm &form)
{
    const bool hasNick = !profile.userNick.isEmpty();
    if (form.name.isEmpty()) {
        if (!hasNick) {
            // With no remark set and none entered, name stays and userNick takes the same text.
            profile.userNick = profile.name;
        } else {
            profile.name = profile.userNick;
            profile.userNick = QString();
        }
    } else {
        // The own name is saved before name is overwritten, and only when userNick is free;
        // otherwise the previous remark would be kept as the own name.
        if (!hasNick)
            profile.userNick = profile.name;
        profile.name = form.name;
    }
    profile.remarkPhone = form.phone;
    profile.tag = form.tag;
    profile.remark = form.remark;
    return profile;
}

QString shownPhone(const QString &phone)
{
    QString out = phone;
    // The trailing space is part of the match, and 4 is the length of the matched text: "+86
    // 5550100" gives "5550100", while "+865550100" comes back unchanged.
    const qsizetype at = out.indexOf(QLatin1String("+86 "));
    if (at >= 0)
        out.remove(at, 4);
    return out;
}

bool isDialable(const QString &phone)
{
    return SystemAction::isDialable(phone);
}

bool isWebAddress(const QString &text)
{
    // A bare host name without a scheme parses as a path, so its host is empty and it is refused.
    // QUrl lower-cases the scheme, so "HTTPS" passes the comparison below.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty()
           && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

QCoro::Task<QVariantList> pickerCandidates(QString keyword)
{
    // The database has to be open before the model can query it. Unlike searchContacts, an empty
    // keyword is passed on to the query here.
    co_await ImDb::open();
    const DbRows rows = co_await ContactModel().getAllSearchList(keyword);
    QVariantList out;
    out.reserve(rows.size());
    for (const QVariantMap &row : rows)
        out.append(row);
    co_return out;
}

QCoro::Task<QVariantList> searchContacts(QString keyword)
{
    QVariantList out;
    // Returns before the database is opened, so clearing the search field costs no query.
    if (keyword.isEmpty())
        co_return out;
    co_await ImDb::open();
    const DbRows rows = co_await ContactModel().searchAll(keyword);
    for (const QVariantMap &row : rows)
        out.append(row);
    co_return out;
}

QCoro::Task<bool> searchUser(QString keyword)
{
    UI::showLoading();
    // Both the success and the failure path dismiss the mask before doing anything else, so no
    // outcome leaves the page covered.
    const Session::Guard guard;
    try {
        const auto record = (co_await api::searchFriend(keyword)).record();
        UI::dismissLoading();
        if (!guard.alive() || !record) {
            warn("account search: no user record in the reply");
            co_return false;
        }
        // Stored before the task completes with true, so a caller may read Global's search user as
        // soon as it has the answer.
        Global::instance()->setSearchUser(Profile::fromJson(*record));
        co_return true;
    } catch (const std::exception &e) {
        UI::dismissLoading();
        warn("account search failed:", e.what());
        co_return false;
    }
}

} // namespace Contacts

// ---------------------------------------------------------------------------------

namespace {

// The arguments of these coroutines are taken by value: QML's references may be gone by the time a
// suspended coroutine resumes, while a copy lives in its frame.
QCoro::Task<QVariant> relationTask(Profile r, Contacts::Relation rel)
{
    const auto changed = co_await Contacts::changeRelation(std::move(r), rel);
    co_return changed ? QVariant::fromValue(*changed) : QVariant();
}

QCoro::Task<QVariant> profileTask(QString id)
{
    // An empty id is answered with an invalid QVariant, without a request.
    if (id.isEmpty())
        co_return QVariant();
    const Session::Guard guard;
    try {
        const auto record = (co_await api::friendInfo(id)).record();
        if (!guard.alive() || !record)
            co_return QVariant();
        // The cache takes the reply as it came, with every field the service sent.
        core::logged(FriendAction::updateUserInfo(*record), lcContacts(), "caching a profile");
        // The caching above is not awaited, so the page receives its profile without waiting for
        // the database writes.
        co_return QVariant::fromValue(Profile::fromJson(*record));
    } catch (const std::exception &e) {
        warn("profile fetch failed:", e.what());
        co_return QVariant();
    }
}

// Needs no try block for the request: FriendAction::remark already turns a failed one into false.
QCoro::Task<QVariant> remarkTask(RemarkForm f)
{
    const bool ok = co_await FriendAction::remark(std::move(f));
    co_return QVariant(ok);
}

QCoro::Task<QVariant> searchTask(QString word)
{
    co_return QVariant(co_await Contacts::searchUser(std::move(word)));
}

QCoro::Task<QVariant> blackTask()
{
    // FriendAction::blackList lets a failed request throw, so it is caught here. The page sees the
    // same empty list for a failure as for a blacklist without entries; the log tells them apart.
    try {
        co_return QVariant(co_await FriendAction::blackList());
    } catch (const std::exception &e) {
        warn("blacklist fetch failed:", e.what());
        co_return QVariant(QVariantList());
    }
}

QCoro::Task<QVariant> pickerTask(QString word)
{
    try {
        const QVariantList list = co_await Contacts::pickerCandidates(std::move(word));
        co_return QVariant(list);
    } catch (const std::exception &e) {
        warn("picker query failed:", e.what());
        co_return QVariant(QVariantList());
    }
}

QCoro::Task<QVariant> contactSearchTask(QString word)
{
    try {
        co_return QVariant(co_await Contacts::searchContacts(std::move(word)));
    } catch (const std::exception &e) {
        warn("contact search failed:", e.what());
        co_return QVariant(QVariantList());
    }
}

} // namespace

ContactsQml *ContactsQml::create(QQmlEngine *, QJSEngine *)
{
    // One object without a parent serves every engine that asks. A QML engine would otherwise take
    // ownership of the singleton and delete it on shutdown, leaving the static pointer dangling.
    static ContactsQml *const self = new ContactsQml;
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

// Fields not set here keep Profile's defaults, so the relation flags of this profile say nothing
// about the user until loadProfile has answered.
Profile ContactsQml::profileOf(const QString &userId, const QString &name, const QString &avatar) const
{
    Profile p;
    p.id = userId;
    p.name = name;
    p.avatar = avatar;
    return p;
}

QCoro::QmlTask ContactsQml::changeRelation(const Profile &profile, const QString &relation)
{
    static const QHash<QString, Contacts::Relation> names{{QStringLiteral("add"), Contacts::Relation::Add},
                                                          {QStringLiteral("delete"), Contacts::Relation::Delete},
                                                          {QStringLiteral("block"), Contacts::Relation::Block},
                                                          {QStringLiteral("unblock"), Contacts::Relation::Unblock}};
    const auto which = names.value(relation, Contacts::Relation::Add);
    return relationTask(profile, which);
}

QCoro::QmlTask ContactsQml::loadProfile(const QString &userId)
{
    return profileTask(userId);
}

QCoro::QmlTask ContactsQml::saveRemark(const RemarkForm &form)
{
    return remarkTask(form);
}

void ContactsQml::cacheProfile(const Profile &profile)
{
    // Takes the same path as a fetched record, so it also starts a friend list refresh and a
    // conversation list reload. The caller does not wait for any of it.
    core::logged(FriendAction::updateUserInfo(profile.toJson()), lcContacts(), "caching a profile");
}

QCoro::QmlTask ContactsQml::searchUser(const QString &keyword)
{
    return searchTask(keyword);
}

QCoro::QmlTask ContactsQml::blackList()
{
    return blackTask();
}

QCoro::QmlTask ContactsQml::pickerCandidates(const QString &keyword)
{
    return pickerTask(keyword);
}

QCoro::QmlTask ContactsQml::searchContacts(const QString &keyword, SearchSequence *sequence)
{
    // Without a sequence the result is delivered even if a later search has started meanwhile.
    if (!sequence)
        return contactSearchTask(keyword);
    return SearchSequence::guard(sequence, contactSearchTask(keyword));
}

void ContactsQml::showPhoneSheet(const QString &phone) const
{
    SystemAction::showPhoneSheet({phone});
}

void ContactsQml::openHomepage(const QString &address) const
{
    // The address is trimmed and parsed exactly as in isWebAddress, so the URL that opens is the
    // one that was checked. Anything else is ignored silently.
    if (Contacts::isWebAddress(address))
        SystemOpener::get()->openUrl(QUrl(address.trimmed(), QUrl::StrictMode));
}

void ContactsQml::copyText(const QString &text) const
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

void ContactsQml::refreshList() const
{
    // Started without waiting; the page learns of the result through the contact list model, which
    // updateList publishes to.
    core::logged(FriendAction::updateList(), lcContacts(), "friend list refresh");
}
