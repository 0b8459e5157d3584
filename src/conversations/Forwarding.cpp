/*
 * Copies a message into other chats and supplies the list of chats to choose from. Rows of the
 * chat list become targets in targetsOf(), go to QML as Conversation values and come back through
 * ForwardingQml::send(). That hands them to sendWithFeedback(), which keeps the loading mask up
 * while Forwarding::send() works through the targets one after another. A chat that was sent to is
 * then reloaded by a task that nobody waits for.
 */
#include "conversations/Forwarding_p.h"

#include "messaging/ChatLogic.h"
#include "messaging/db/ImDb.h"
#include "messaging/ImMessageAction.h"
#include "core/Localization.h"
#include "core/Log.h"
#include "core/Session.h"
#include "core/UI.h"
#include "messaging/model/ChatModel.h"

#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSet>
#include <QUuid>

namespace {

// Coroutines of GCC 12 reject string literals streamed into the logger: log from here.
void warn(const char *what, const char *why)
{
    qCWarning(lcConv).noquote() << what << why;
}

bool isFileType(const QString &type)
{
    // A type outside these three takes the plain path in Forwarding::send(), where no uuid is set
    // beforehand.
    return type == QLatin1String("image") || type == QLatin1String("video") || type == QLatin1String("file");
}

QCoro::Task<> sendWithFeedback(QList<Conversation> targets, Message message, QString extraText)
{
    UI::showLoading(lg(QStringLiteral("Sending")));
    bool ok = false;
    try {
        ok = co_await Forwarding::send(std::move(targets), std::move(message), std::move(extraText));
    } catch (const std::exception &e) {
        // The exception ends here so that the lines below still take the loading mask down and
        // report a result; ok stays false.
        warn("forwarding failed:", e.what());
    }
    UI::dismissLoading();
    if (ok)
        UI::showToast(lg(QStringLiteral("Send successfully")));
    else
        UI::dialog(QStringLiteral("Send failed"));
}

} // namespace

namespace Forwarding {

void openPicker(const Message &message)
{
    UI::fullScreenPopup(QStringLiteral("ChatSelectPage"), {{QStringLiteral("message"), QVariant::fromValue(message)}});
}

QList<Conversation> targetsOf(const QList<QVariantMap> &rows)
{
    QList<Conversation> out;
    QSet<QString> seen;
    for (const QVariantMap &row : rows) {
        const Conversation found = Conversation::fromRow(row);
        // The first row with a key is kept and later ones are dropped, so the order of the rows
        // decides which one supplies the avatar and title.
        const QString key = ChatKey::of(row);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        // Named by what a target is sent with alone, as the engine names a chat it is
        // handed: a contact without a chat gets the new chat's defaults.
        out.append(Conversation::named({{QStringLiteral("uuid"), key},
                                        {QStringLiteral("user_id"), found->userId},
                                        {QStringLiteral("group_id"), found->groupId},
                                        {QStringLiteral("avatar"), found->avatar},
                                        {QStringLiteral("title"), found->title}}));
    }
    return out;
}

QCoro::Task<QList<Conversation>> candidates(QString keyword)
{
    co_await ImDb::open();
    // The temporary model lives until the end of this full expression, so it outlasts the await.
    const DbRows rows = co_await ChatModel().getChatList(keyword);
    co_return targetsOf(rows);
}

QCoro::Task<> reloadChat(Conversation page)
{
    // send() does not await this task, so a failure is logged here and has no effect on the result
    // of the sending.
    try {
        co_await ChatLogic::queryLastMessage(page);
    } catch (const std::exception &e) {
        warn("loading a forwarded message failed:", e.what());
    }
}

QCoro::Task<bool> send(QList<Conversation> targets, Message message, QString extraText)
{
    // Taken before the first await, so the checks below refer to the session in which the sending
    // began.
    const Session::Guard guard;
    const QString type = message.typeName();
    // Only the content and its type go on: ids, status and times are the new message's own.
    Message copy;
    copy.type = message.type;
    copy.otherType = message.otherType;
    copy.content = message.content.isNull() ? QStringLiteral("") : message.content;
    copy.body = message.body;
    copy.action = MessageAction::send;
    Message extra;
    extra.type = MessageType::text;
    extra.content = extraText;
    extra.action = MessageAction::send;
    for (const Conversation &t : std::as_const(targets)) {
        const Conversation named = Conversation::named(t.toMap());
        const std::optional<Conversation> chat = named;
        try {
            if (isFileType(type)) {
                // The engine decides whether the uploaded file can be shared or goes up again.
                Message file = copy;
                // Set inside the loop so that each target's file message has a uuid of its own.
                file.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
                co_await ImMessageAction::sendFileMsg(file, chat);
            } else {
                co_await ImMessageAction::send(copy, chat);
            }
            guard.check();
            if (!extraText.isEmpty()) {
                co_await ImMessageAction::send(extra, chat);
                guard.check();
            }
        } catch (const std::exception &e) {
            warn("forwarding to a chat failed:", e.what());
            // Targets handled earlier keep their copies. With three targets and a failure at the
            // second, the first has the message and the third is not tried.
            co_return false;
        }
        reloadChat(named);
    }
    co_return true;
}

} // namespace Forwarding

// ---------------------------------------------------------------------------------

ForwardingQml *ForwardingQml::create(QQmlEngine *, QJSEngine *)
{
    static ForwardingQml *const self = new ForwardingQml;
    // Without this the QML engine could delete an object that the static pointer still refers to.
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

QCoro::QmlTask ForwardingQml::candidates(const QString &keyword)
{
    // The lambda captures nothing and takes the word as a parameter, because a coroutine's
    // parameters live in its frame while captures would die with the temporary lambda.
    return [](QString word) -> QCoro::Task<QVariant> {
        try {
            QVariantList out;
            for (const Conversation &c : co_await Forwarding::candidates(std::move(word)))
                out.append(QVariant::fromValue(c));
            co_return out;
        } catch (const std::exception &e) {
            // The page gets an empty list, the same as for a keyword without matches.
            warn("chat picker query failed:", e.what());
            co_return QVariant(QVariantList());
        }
    }(keyword);
}

void ForwardingQml::send(const QVariantList &targets, const Message &message, const QString &extraText)
{
    QList<Conversation> chats;
    for (const QVariant &t : targets)
        chats.append(t.value<Conversation>());
    sendWithFeedback(std::move(chats), message, extraText);
}
