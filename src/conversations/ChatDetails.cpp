#include "conversations/ChatDetails_p.h"

#include "contacts/Contacts.h"
#include "conversations/Conversations.h"
#include "core/AppRouter.h"
#include "core/Log.h"
#include "core/Session.h"
#include "core/SharedRules.h"
#include "messaging/ChatLogic.h"
#include "messaging/ImMessageAction.h"

#include <QJSEngine>
#include <QLoggingCategory>

namespace {

const QString kRemind = QStringLiteral("remind");
const QString kTop = QStringLiteral("is_top");
const QString kFriend = QStringLiteral("is_friend");
const QString kBlack = QStringLiteral("is_black");

bool isBool(const QVariant &v)
{
    return v.typeId() == QMetaType::Bool;
}

QCoro::Task<QVariant> mapTask(QCoro::Task<std::optional<QVariantMap>> task)
{
    try {
        const auto map = co_await std::move(task);
        co_return map ? QVariant(*map) : QVariant();
    } catch (const std::exception &e) {
        qCWarning(lcConv).noquote() << "chat details switch failed:" << e.what();
        co_return QVariant();
    }
}

QCoro::Task<QVariant> doneTask(QCoro::Task<> task, const char *what)
{
    try {
        co_await std::move(task);
        co_return QVariant(true);
    } catch (const std::exception &e) {
        qCWarning(lcConv).noquote() << what << e.what();
        co_return QVariant(false);
    }
}

} // namespace

namespace ChatDetails {

QVariantMap startCopy(const QVariantMap &params)
{
    if (params.isEmpty())
        return {};
    QVariantMap copy = Conversations::firstValues(params);
    for (const QString &key : {kRemind, kTop, kFriend, kBlack}) {
        const QVariant v = copy.value(key);
        if (v.typeId() != QMetaType::QString)
            continue;
        if (v.toString() == QLatin1String("true"))
            copy.insert(key, true);
        else if (v.toString() == QLatin1String("false"))
            copy.insert(key, false);
    }
    const QString uuid = ChatLogic::getUUID(copy);
    copy.insert(QStringLiteral("uuid"), uuid);
    const QVariantMap info = ChatLogic::getInfo(uuid)->value();
    for (auto it = info.cbegin(); it != info.cend(); ++it)
        copy.insert(it.key(), it.value());
    return copy;
}

bool shows(const QVariantMap &copy, const QString &key)
{
    const QVariant v = copy.value(key);
    if (!isBool(v))
        return false;
    return key == kRemind ? !v.toBool() : v.toBool();
}

QCoro::Task<std::optional<QVariantMap>> flip(QVariantMap copy, QString key)
{
    const bool on = !shows(copy, key);
    if (key == kRemind || key == kTop) {
        const bool value = key == kRemind ? !on : on;
        const bool ok = key == kRemind ? co_await Conversations::setRemind(copy, value)
                                       : co_await Conversations::setTop(copy, value);
        if (!ok)
            co_return std::nullopt;
        copy.insert(key, value);
        co_return copy;
    }
    Contacts::Relation relation;
    if (key == kFriend) {
        // Unknown until the peer's record is in: adding someone who may be a contact
        // already would be a guess.
        if (!isBool(copy.value(kFriend)))
            co_return std::nullopt;
        relation = on ? Contacts::Relation::Add : Contacts::Relation::Delete;
    } else if (key == kBlack) {
        relation = on ? Contacts::Relation::Block : Contacts::Relation::Unblock;
    } else {
        co_return std::nullopt;
    }
    const auto changed = co_await Contacts::changeRelation(copy, relation);
    if (!changed)
        co_return std::nullopt;
    copy.insert(kFriend, changed->value(kFriend));
    copy.insert(kBlack, changed->value(kBlack));
    co_return copy;
}

QCoro::Task<> clearRecords(QVariantMap copy)
{
    ChatLogic::clearMessageList(copy.value(QStringLiteral("uuid")).toString());
    // The row is found by the peer and stays; its messages and their media go.
    co_await ImMessageAction::cleanChat(QString(), false, copy.value(QStringLiteral("group_id")).toString(),
                                        copy.value(QStringLiteral("user_id")).toString());
    // The row keeps its last preview and unread count otherwise, for messages that are gone.
    const ChatChange emptied{.content = QString(), .count = 0};
    co_await ImMessageAction::updateChatData(copy.value(QStringLiteral("uuid")).toString(), emptied);
    co_await ImMessageAction::queryChatList();
}

QCoro::Task<> deleteChat(QVariantMap copy)
{
    const Session::Guard guard;
    co_await ImMessageAction::deleteChat(copy.value(QStringLiteral("uuid")).toString());
    co_await ImMessageAction::queryChatList();
    if (guard.alive())
        AppRouter::clear();
}

} // namespace ChatDetails

// ---------------------------------------------------------------------------------

ChatDetailsQml *ChatDetailsQml::create(QQmlEngine *, QJSEngine *)
{
    static ChatDetailsQml *const self = new ChatDetailsQml;
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

QCoro::QmlTask ChatDetailsQml::flip(const QVariantMap &copy, const QString &key)
{
    return mapTask(ChatDetails::flip(copy, key));
}

QCoro::QmlTask ChatDetailsQml::clearRecords(const QVariantMap &copy)
{
    return doneTask(ChatDetails::clearRecords(copy), "clearing chat records failed:");
}

QCoro::QmlTask ChatDetailsQml::deleteChat(const QVariantMap &copy)
{
    return doneTask(ChatDetails::deleteChat(copy), "deleting the chat failed:");
}
