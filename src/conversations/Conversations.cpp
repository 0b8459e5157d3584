/*
 * Connects the chat pages in QML with the messaging layer. install() registers the pages and fills
 * the hooks through which messaging reaches this code, so it has to run before they are needed.
 * ChatLogicQml opens and closes chat pages and loads their messages, and ImMessageActionQml acts
 * on single messages and conversation rows; both are process-wide objects that start coroutines
 * and mostly return without waiting. Work that can outlast a page or a session copies its input
 * and holds a QPointer or a session guard. Topping and muting ask the service first and change the
 * local state only when it agreed.
 */
#include "conversations/Conversations.h"

#include "core/AppRouter.h"
#include "messaging/ChatListModel.h"
#include "messaging/ChatLogic.h"
#include "conversations/Forwarding_p.h"
#include "contacts/FriendAction.h"
#include "messaging/ImMessageAction.h"
#include "shell/InAppNotification.h"
#include "core/Localization.h"
#include "conversations/MessageMedia_p.h"
#include "conversations/Search_p.h"
#include "shell/frame/ShellPages.h"
#include "messaging/SystemAction.h"
#include "core/UI.h"
#include "messaging/model/ContactModel.h"
#include "core/Global.h"
#include "core/api/chat_api.h"
#include "core/SharedRules.h"
#include "core/Log.h"
#include "core/Session.h"
#include "core/QueuedResume.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QUuid>

#include <coroutine>
#include <memory>
#include <utility>

namespace {

const QString kQml = QStringLiteral("qrc:/Kavrel/Conversations/");

// Ends a banner's wait once, from the event loop: when its dismiss callback runs, or when the
// wrapper drops the callback unrun (a newer banner took the place first, or the window went).
struct BannerEnd
{
    // Copying is forbidden below because two objects with the same handle would resume the
    // coroutine twice.
    explicit BannerEnd(std::coroutine_handle<> h) : handle(h) {}
    BannerEnd(const BannerEnd &) = delete;
    BannerEnd &operator=(const BannerEnd &) = delete;
    std::coroutine_handle<> handle;
    void end()
    {
        // The handle is emptied as it is taken, so the destructor after a normal end finds nothing
        // to resume. Posting matters too: the callback may run inside the wrapper's own code, and
        // a direct resume would continue the coroutine in the middle of it.
        if (auto h = std::exchange(handle, {}))
            QueuedResume::post(h);
    }
    ~BannerEnd() { end(); }
};

// Awaiting this shows the item and suspends until the banner's callback has run or been dropped.
// It gives no result, so the coroutine can't tell which of the two happened.
struct BannerShown
{
    InAppNotification *wrapper;
    QQuickItem *item;
    int durationMs;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        // Shared because a std::function must be copyable: when the last copy of the callback
        // goes, BannerEnd's destructor ends the wait. This local reference also keeps it alive
        // until showBanner has returned.
        auto end = std::make_shared<BannerEnd>(h);
        wrapper->showBanner(item, durationMs, [end] { end->end(); });
    }
    void await_resume() const noexcept {}
};

// The banner's content, or null. The component is not kept: the item outlives it.
QQuickItem *makeBanner(QQmlEngine *engine, const Conversation &chat, const Message &message)
{
    QQmlComponent component(engine, QUrl(kQml + QStringLiteral("MessageComing.qml")));
    QObject *made = component.createWithInitialProperties({{QStringLiteral("chat"), QVariant::fromValue(chat)},
                                                           {QStringLiteral("message"), QVariant::fromValue(message)}});
    auto *item = qobject_cast<QQuickItem *>(made);
    // Null covers two cases: the component failed to build, or its root is not a visual item. In
    // the second `made` is a real object and has to be deleted; in the first the delete does
    // nothing.
    if (!item) {
        qCWarning(lcConv).noquote() << "banner:" << component.errorString();
        delete made;
    }
    return item;
}

// The banner: MessageComing in the banner layer for the given time; completes when it goes.
QCoro::Task<void> presentBanner(Conversation chat, Message message, int durationMs)
{
    InAppNotification *wrapper = InAppNotification::of(nullptr);
    // The wrapper is made in C++: the engine is the window's, which QML made.
    QQmlEngine *engine = wrapper ? qmlEngine(wrapper) : nullptr;
    if (!engine && wrapper && wrapper->window())
        engine = qmlEngine(wrapper->window());
    if (!engine)
        co_return;
    QQuickItem *item = makeBanner(engine, chat, message);
    if (!item)
        co_return;
    // Owned by the wrapper until it builds the banner, so an item never shown goes with it.
    item->setParent(wrapper);
    const BannerShown shown{wrapper, item, durationMs};
    co_await shown;
}

} // namespace

namespace Conversations {

// Flattens route parameters that may hold several values for a key. {"uuid": ["a", "b"], "name":
// "Bob"} becomes {"uuid": "a", "name": "Bob"}. A key with an empty list is left out, so a reader
// finds it missing and not empty.
QVariantMap firstValues(const QVariantMap &params)
{
    QVariantMap chat;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        const QVariant &v = it.value();
        if (v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList) {
            const QVariantList values = v.toList();
            if (!values.isEmpty())
                chat.insert(it.key(), values.first());
        } else {
            chat.insert(it.key(), v);
        }
    }
    return chat;
}

// A group admin may recall anyone's message, while everyone else may recall only what they sent.
// The admin flag counts only together with the group flag, so outside a group the message's action
// decides.
bool canRecall(const Message &message, const ChatInfo::Fields &front)
{
    if (front.group && front.admin)
        return true;
    return message.action == MessageAction::send;
}

// Asks the service first and completes with false, with nothing changed locally, when it refuses.
// A group goes through the group form, where an exception means refusal; a single chat goes
// through FriendAction, which answers with a bool.
QCoro::Task<bool> setTop(Conversation row, bool on)
{
    const QString key = row->uuid;
    const api::GroupSwitch form{row->groupId, on};
    const QString peer = row->userId;
    bool ok = false;
    if (row.isGroup()) {
        UI::showLoading();
        try {
            co_await api::postUpdateGroupIsTop(form);
            ok = true;
        } catch (const std::exception &e) {
            qCWarning(lcConv).noquote() << "topping a group chat failed:" << e.what();
        }
        // Placed after the catch so that success and failure both reach it; leaving earlier would
        // keep the loading display up.
        UI::dismissLoading();
    } else if (on) {
        ok = co_await FriendAction::top(peer);
    } else {
        ok = co_await FriendAction::cancelTop(peer);
    }
    if (!ok)
        co_return false;
    // The open chat's info is changed before the stored row, so the page doesn't wait for the
    // database. Both updates name just the one field that changed.
    ChatLogic::setInfo({.uuid = key, .isTop = on});
    const ChatChange change{.isTop = on};
    co_await ImMessageAction::updateChatData(key, change);
    co_return true;
}

// Follows the same path as setTop. Here `on` means that messages do notify, so muting a chat is a
// call with false.
QCoro::Task<bool> setRemind(Conversation row, bool on)
{
    const QString key = row->uuid;
    const api::GroupSwitch form{row->groupId, on};
    const QString peer = row->userId;
    bool ok = false;
    if (row.isGroup()) {
        UI::showLoading();
        try {
            co_await api::postUpdateGroupRemind(form);
            ok = true;
        } catch (const std::exception &e) {
            qCWarning(lcConv).noquote() << "muting a group chat failed:" << e.what();
        }
        UI::dismissLoading();
    } else if (on) {
        ok = co_await FriendAction::remind(peer);
    } else {
        ok = co_await FriendAction::notRemind(peer);
    }
    if (!ok)
        co_return false;
    // Reached only after the service agreed; info first and stored row second, as in setTop.
    ChatLogic::setInfo({.uuid = key, .remind = on});
    const ChatChange change{.remind = on};
    co_await ImMessageAction::updateChatData(key, change);
    co_return true;
}

void install()
{
    // The page name doubles as the file name: "ChatPage" is registered with ChatPage.qml under
    // kQml. Renaming one of these files therefore also changes the name by which the router knows
    // the page.
    for (const char *page : {"ChatPage", "ChatInfoPage", "ChatSelectPage", "SendMessagePage"}) {
        const QString name = QString::fromLatin1(page);
        AppRouter::registerPage(name, QUrl(kQml + name + QStringLiteral(".qml")));
    }
    // The page nearly every user opens first.
    AppRouter::warmUpPage(QStringLiteral("ChatPage"));
    ImMessageAction::hooks().forwardPages = [](Message m) { Forwarding::openPicker(m); };
    MessageMedia::install();
    Search::install();
    Shell::setChatListView(QUrl(kQml + QStringLiteral("ChatList.qml")));
    SystemAction::setInAppMessagePresenter(presentBanner);
    // The hook returns nothing to wait for, so the record is moved into a task that runs on by
    // itself and reports through the log.
    ChatLogic::hooks().updateUserInfo = [](QVariantMap record) {
        core::logged(FriendAction::updateUserInfo(std::move(record)), lcConv(), "caching a user record");
    };
    ChatLogic::addChatPageListListener([] {
        ChatLogicQml *self = ChatLogicQml::instance();
        // Queued, so that receivers run from the event loop after the code that changed the page
        // list has finished, and not in the middle of its change.
        QMetaObject::invokeMethod(
            self, [self] { emit self->pagesChanged(); }, Qt::QueuedConnection);
    });
}

} // namespace Conversations

// ---------------------------------------------------------------------------------

ChatLogicQml::ChatLogicQml(QObject *parent) : QObject(parent)
{
    // Connected in the constructor, ahead of any other receiver. Direct connections run in the
    // order they were made, so whoever reacts to pagesChanged later already sees the new revision.
    connect(this, &ChatLogicQml::pagesChanged, this, [this] { ++m_revision; });
}

ChatLogicQml *ChatLogicQml::instance()
{
    static ChatLogicQml *const self = new ChatLogicQml;
    return self;
}

ChatLogicQml *ChatLogicQml::create(QQmlEngine *, QJSEngine *)
{
    // Stops the QML engine from deleting an object that C++ code keeps using through instance().
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

QString ChatLogicQml::newPageKey() const
{
    // A fresh random key for each page, so that two pages on the same chat can be told apart. The
    // page passes the same key to init and later to dispose.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString ChatLogicQml::init(const QString &pageKey, const QVariantMap &params, ChatScrollController *scroll)
{
    ImMessageActionQml::create(nullptr, nullptr)->forgetSenders();
    // What the route knows beyond the chat's ids and names (a search's or a profile's
    // flags) goes on into the chat's info.
    const ChatFacts chat = ChatFacts::fromJson(Conversations::firstValues(params));
    const Conversation opened = ChatLogic::init(pageKey, chat, scroll);
    // The uuid of the conversation that was really opened, which the route need not have carried.
    // The page uses it for getInfo and getMessageList.
    return opened->uuid;
}

void ChatLogicQml::dispose(const QString &pageKey)
{
    ChatLogic::dispose(pageKey);
}

ChatInfo *ChatLogicQml::getInfo(const QString &uuid) const
{
    ChatInfo *info = ChatLogic::getInfo(uuid);
    // An object without a parent that is returned from an invokable method would otherwise belong
    // to the JavaScript engine, which could collect it while the messaging layer still uses it.
    QJSEngine::setObjectOwnership(info, QJSEngine::CppOwnership);
    return info;
}

MessageListModel *ChatLogicQml::getMessageList(const QString &uuid) const
{
    MessageListModel *list = ChatLogic::getMessageList(uuid);
    // Needed for the same reason as in getInfo.
    QJSEngine::setObjectOwnership(list, QJSEngine::CppOwnership);
    return list;
}

bool ChatLogicQml::hasInChat(const QString &uuid) const
{
    return ChatLogic::hasInChat(uuid);
}

Conversation ChatLogicQml::named(const QVariantMap &params) const
{
    return Conversation::named(Conversations::firstValues(params));
}

void ChatLogicQml::setFriend(const QString &uuid, bool isFriend) const
{
    // Names only the friend flag; the other facts are left unset in this change.
    ChatLogic::setInfo({.uuid = uuid, .isFriend = isFriend});
}

// Loads older messages for one chat at a time per uuid; different chats can load side by side. QML
// learns of the start and the end through loadingChanged.
void ChatLogicQml::queryMessage(const Conversation &chat)
{
    const QString key = chat->uuid;
    // Two quick scrolls to the top ask once: the second finds the first still loading.
    if (m_loading.contains(key))
        return;
    // Marked before the signal, so a handler that asks about this chat finds it loading.
    m_loading.insert(key);
    emit loadingChanged(key);
    // The lambda captures nothing and takes all it needs as parameters. Those are stored in the
    // coroutine, while captures would be gone once this method returns.
    auto run = [](QPointer<ChatLogicQml> self, QVariantMap c, QString k) -> QCoro::Task<> {
        try {
            const Conversation page = Conversation::named(c);
            co_await ChatLogic::queryMessage(page);
        } catch (const std::exception &e) {
            qCWarning(lcConv).noquote() << "loading older messages failed:" << e.what();
        }
        // Reached after success and failure alike, otherwise one failed load would block this
        // chat's loading for good. The pointer is checked because the object may have gone during
        // the await.
        if (self) {
            self->m_loading.remove(k);
            emit self->loadingChanged(k);
        }
    };
    run(this, chat.toMap(), key);
}

QCoro::QmlTask ChatLogicQml::queryLastMessage(const Conversation &chat, bool scrollToTop)
{
    return core::logged(ChatLogic::queryLastMessage(chat, scrollToTop), lcConv(), "loading newer messages");
}

// Counts in the background and completes with 0 when counting fails, so QML gets a number either
// way and the failure shows in the log alone.
QCoro::QmlTask ChatLogicQml::messageCount(const Conversation &chat, int atMost)
{
    return [](QVariantMap c, int most) -> QCoro::Task<int> {
        try {
            const Conversation chat = Conversation::named(c);
            co_return co_await ImMessageAction::getMessageCount(chat, most);
        } catch (const std::exception &e) {
            qCWarning(lcConv).noquote() << "counting messages failed:" << e.what();
            co_return 0;
        }
    }(chat.toMap(), atMost);
}

// ---------------------------------------------------------------------------------

ImMessageActionQml::ImMessageActionQml(QObject *parent) : QObject(parent)
{
    m_senderTimer.setSingleShot(true);
    // A single shot with no delay fires on the next turn of the event loop. Starting it again
    // while it waits only restarts it, so many rows made in one go lead to a single lookUpSenders.
    m_senderTimer.setInterval(0);
    connect(&m_senderTimer, &QTimer::timeout, this, &ImMessageActionQml::lookUpSenders);
}

ImMessageActionQml *ImMessageActionQml::create(QQmlEngine *, QJSEngine *)
{
    static ImMessageActionQml *const self = new ImMessageActionQml;
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

QCoro::QmlTask ImMessageActionQml::sendText(const QString &text, const Conversation &chat)
{
    const QVariantMap message{{QStringLiteral("type"), QStringLiteral("text")},
                              {QStringLiteral("data"), text},
                              {QStringLiteral("action"), QStringLiteral("send")}};
    // Both maps are parameters, not captures, because the lambda object itself is destroyed at the
    // end of this statement while the coroutine runs on.
    return [](QVariantMap m, QVariantMap c) -> QCoro::Task<bool> {
        std::optional<Message> sent;
        try {
            const Message message = Message::fromJson(m);
            const std::optional<Conversation> chat = Conversation::named(c);
            sent = co_await ImMessageAction::send(message, chat);
        } catch (const std::exception &e) {
            qCWarning(lcConv).noquote() << "sending failed:" << e.what();
            co_return false;
        }
        // No message came back, so nothing was sent, and the page is not reloaded. QML sees the
        // same false as after an exception.
        if (!sent)
            co_return false;
        const Conversation page = Conversation::named(c);
        // Brings the stored message into the page before the result is reported, so that a caller
        // who waits for true can expect the load to have been tried.
        co_await core::logged(ChatLogic::queryLastMessage(page, true), lcConv(), "loading the sent message");
        co_return true;
    }(message, chat.toMap());
}

void ImMessageActionQml::sendReadMsg(const Message &message)
{
    // Rows of a scrolled list come and go faster than a receipt is stored: a message shown
    // again meanwhile still reads unread, and must not be marked twice.
    const QString uuid = message.uuid;
    if (m_reading.contains(uuid))
        return;
    m_reading.insert(uuid);
    // The singleton goes with its engine, which may end before the receipt is stored.
    auto mark = [](QPointer<ImMessageActionQml> self, Message read, QString id) -> QCoro::Task<> {
        // The guard lives in the coroutine and runs when it ends normally or by an exception, so a
        // failed receipt can be tried again when the row is next shown.
        const auto done = qScopeGuard([self, id] {
            if (self)
                self->m_reading.remove(id);
        });
        co_await ImMessageAction::sendReadMsg(read);
    };
    core::logged(mark(this, message, uuid), lcConv(), "read receipt");
}

void ImMessageActionQml::reSendMessage(const Message &message)
{
    core::logged(ImMessageAction::reSendMessage(message), lcConv(), "resending");
}

void ImMessageActionQml::offerResend(const Message &message)
{
    ActionSheetItem item;
    item.title = lg(QStringLiteral("Resend message"));
    // The message is captured by value, since the user may tap long after the caller's reference
    // has gone.
    item.onTap = [message] { core::logged(ImMessageAction::reSendMessage(message), lcConv(), "resending"); };
    UI::showActionSheet({item});
}

void ImMessageActionQml::confirmRecall(const Message &message)
{
    const QString uuid = message.uuid;
    const QString groupId = message.groupId;
    const QString userId = message.userId;
    // Only the three ids are kept for the time the question is open, not the whole message.
    UI::confirm(lg(QStringLiteral("Are you sure to recall this message?")), [uuid, groupId, userId] {
        core::logged(ImMessageAction::reCallMessage(uuid, groupId, userId), lcConv(), "recall");
    });
}

void ImMessageActionQml::confirmDelete(const QString &uuid)
{
    UI::confirm(lg(QStringLiteral("Do you want to delete this message?")),
                [uuid] { core::logged(ImMessageAction::deleteMessage(uuid), lcConv(), "deleting a message"); });
}

void ImMessageActionQml::forward(const Message &message)
{
    core::logged(ImMessageAction::forward(message), lcConv(), "forwarding");
}

void ImMessageActionQml::forwardText(const QString &text)
{
    // Wraps plain text so that it can take the same way as a message; apart from the content the
    // fields keep their defaults.
    Message message;
    message.content = text;
    forward(message);
}

bool ImMessageActionQml::canRecall(const Message &message) const
{
    // Judged by the fields of the last chat, not by the message's own ids, so the answer suits a
    // message shown in the chat in front.
    return Conversations::canRecall(message, ChatLogic::getLastChatFields());
}

void ImMessageActionQml::copyText(const QString &text) const
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

QString ImMessageActionQml::chatContent(const QString &type, const QString &content) const
{
    return ChatModel::chatContent(type, content);
}

void ImMessageActionQml::setTop(const Conversation &row, bool on)
{
    // Starts the change and returns at once. The bool that says whether the service agreed is not
    // passed to QML.
    core::logged(Conversations::setTop(row, on), lcConv(), "topping");
}

void ImMessageActionQml::setRemind(const Conversation &row, bool on)
{
    core::logged(Conversations::setRemind(row, on), lcConv(), "muting");
}

void ImMessageActionQml::chatRead(const QString &uuid)
{
    core::logged(ImMessageAction::chatRead(uuid), lcConv(), "marking read");
}

void ImMessageActionQml::cleanChat(const QString &uuid)
{
    core::logged(ImMessageAction::cleanChat(uuid), lcConv(), "clearing a chat");
    // The visible row is changed without waiting for the stored messages to go. HasContent is set
    // along with the empty text, so the row states an empty preview rather than leaving it
    // unstated.
    ChatListModel::instance()->updateChat(uuid, [](Conversation &c) {
        c->content = QString();
        c.set(Conversation::HasContent);
        c->count = 0;
    });
}

void ImMessageActionQml::deleteChat(const Conversation &row)
{
    // Copied first and used for all the steps, as `row` is the caller's reference and may not
    // outlast the row's removal.
    const QString uuid = row->uuid;
    core::logged(ImMessageAction::deleteChat(uuid), lcConv(), "deleting a chat");
    // The page area is emptied only if this chat is open; deleting another row leaves the current
    // page alone.
    if (ChatLogic::hasInChat(uuid))
        AppRouter::clear();
    ChatListModel::instance()->removeChat(uuid);
}

void ImMessageActionQml::queryChatList()
{
    core::logged(ImMessageAction::queryChatList(), lcConv(), "conversation list reload");
}

// Queues a look-up of a message's sender in the local database, once per user and group in a
// session. An empty groupId asks for the user outside a group.
void ImMessageActionQml::loadSender(const QString &userId, const QString &groupId)
{
    if (userId.isEmpty())
        return;
    // What an ended session asked for is not looked up in the next one.
    if (m_askSession != Session::current()) {
        m_askSession = Session::current();
        m_askedSenders.clear();
        m_sendersToAsk.clear();
    }
    // The line break keeps the two ids apart: user "12" in group "3" and user "1" in group "23"
    // would otherwise share the key "123".
    const QString key = userId + QLatin1Char('\n') + groupId;
    if (m_askedSenders.contains(key))
        return;
    // Marked when asked and not when found, so a sender without a record is not queried again for
    // each of their rows.
    m_askedSenders.insert(key);
    // Done before the look-up, so that there is an entry for the user while the record is still on
    // its way.
    Global::instance()->ensureChatUserEntry(userId);
    m_sendersToAsk.append({userId, groupId});
    // Rows are made while a frame is prepared: the look-ups wait for the loop's next turn.
    m_senderTimer.start();
}

void ImMessageActionQml::lookUpSenders()
{
    // The session can change between the start of the timer and this call; what was queued for the
    // old one is dropped.
    if (m_askSession != Session::current()) {
        m_sendersToAsk.clear();
        return;
    }
    auto run = [](QList<QStringList> senders) -> QCoro::Task<> {
        // Created before the first await and checked after each one, so that a record read for an
        // ended session is not put into the next session's shared state.
        const Session::Guard guard;
        co_await ImDb::open();
        if (!guard.alive())
            co_return;
        for (const QStringList &s : std::as_const(senders)) {
            const QString &user = s.at(0);
            const QString &group = s.at(1);
            // The senders are read one after another. Inside a group the record is looked up by
            // both ids, so the same user can have a different one in each group.
            std::optional<QVariantMap> found;
            if (group.isEmpty()) {
                const ModelFirst q{.whereArgs = {user}};
                found = co_await ChatUserModel().getFirst(QStringLiteral("user_id=?"), q);
            } else {
                const ModelFirst q{.whereArgs = {user, group}};
                found = co_await GroupChatUserModel().getFirst(QStringLiteral("user_id=? AND group_id=?"), q);
            }
            if (!guard.alive())
                co_return;
            // A sender without a stored record keeps the entry that loadSender ensured.
            if (found)
                Global::instance()->setChatUser(user, UserInfo::fromJson(*found));
        }
    };
    // Takes the whole queue and leaves an empty one, so senders asked for while this runs go into
    // the next batch and the list being walked doesn't change.
    core::logged(run(std::exchange(m_sendersToAsk, {})), lcConv(), "loading senders");
}

SenderInfo *ImMessageActionQml::sender(const QString &userId) const
{
    return Senders::instance()->of(userId);
}
