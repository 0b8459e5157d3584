// Receiving: responses to the user's frames, received messages stored, acknowledged
// and announced, and the retry timer of the "chat" subscription.

#include "messaging/ImMessageEngine_p.h"
#include "messaging/UserSettings.h"

#include "core/AppWindowListener.h"
#include "messaging/ChatLogic.h"
#include "core/QueuedResume.h"
#include "messaging/model/ContactModel.h"
#include "core/Global.h"
#include "messaging/model/MessageEnums.h"
#include "messaging/model/MessageModel_p.h"
#include "core/Session.h"
#include "core/SharedRules.h"
#include "messaging/SocketService.h"
#include "messaging/SubscribeAction_p.h"
#include "messaging/SystemAction.h"
#include "messaging/db/Records.h"
#include "core/VymSound.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <coroutine>
#include <memory>

using namespace engine;

namespace {

const QString kUuid = QStringLiteral("uuid");
const QString kUserId = QStringLiteral("user_id");
const QString kGroupId = QStringLiteral("group_id");
const QString kAvatar = QStringLiteral("avatar");
const QString kTitle = QStringLiteral("title");

MessageOptions currentSettings()
{
    if (const auto &source = state().hooks.settings)
        return source();
    return MessageOptions::fromValues(settingValues(Global::instance()->userInfo().toMap()));
}

// The conversation columns a tip's "update" may set. Anything else it names (ids, the
// key, counters) is ignored.
QVariant tipColumnValue(const QString &column, const QVariant &value)
{
    static const QSet<QString> flags{QStringLiteral("is_top"), QStringLiteral("remind"), QStringLiteral("show_nick"),
                                     QStringLiteral("unread")};
    if (flags.contains(column))
        return core::isTrue(value) ? 1 : 0;
    if (column == kTitle || column == kAvatar) {
        const QString t = text(value);
        return t.isEmpty() ? QVariant() : QVariant(t);
    }
    return {};
}

// The row stores the flags as 1/0; the open chat's info holds them as true booleans.
QVariantMap tipInfoFlags(const QVariantMap &fields)
{
    QVariantMap flags;
    for (const char *name : {"is_top", "remind", "show_nick"}) {
        const QString key = QLatin1String(name);
        if (fields.contains(key))
            flags.insert(key, core::isTrue(fields.value(key)));
    }
    return flags;
}

// `changes` are the columns just written to the conversation's row; `remind` is the
// frame's own switch.
void announce(const Message &message, bool remind, const std::optional<Conversation> &conversation,
              const QVariantMap &changes, const MessageOptions &settings)
{
    if (!remind || !message.isReceived() || message.typeName() == QLatin1String("tip"))
        return;
    if (!conversation)
        return;
    const Conversation chat = conversation->with(ChatChange::fromRow(changes));
    if (Global::instance()->isForeground()) {
        if (settings.newMessagePush && !ChatLogic::isCurrentChat(*conversation))
            core::logged(SystemAction::showInAppMessage(chat, message), lcEngine(), "message banner");
        core::logged(ImMessageAction::playMessageSound(), lcEngine(), "message sound");
        return;
    }
    if (settings.newMessageRemind) {
        AppWindowListener::getInstance()->flickerTray();
        VymSound::playMessage();
    }
}

} // namespace

void ImMessageAction::saveSender(const Message &message)
{
    // Only a frame that carried its sender's card names one.
    if (!message.hasSender)
        return;
    const QString userId = message.sendUserId;
    if (userId.isEmpty())
        return;
    const QString groupId = message.groupId;
    const QString key = groupId + QLatin1Char('_') + userId;
    const QPair<QString, QString> value{message.senderName, message.senderAvatar};
    auto &saved = state().session.savedSenders;
    const auto it = saved.constFind(key);
    if (it != saved.cend() && *it == value)
        return;
    saved.insert(key, value);
    auto write = [](Message m, QString k) -> QCoro::Task<> {
        try {
            if (m.isGroup()) {
                GroupMember member;
                member.groupId = m.groupId;
                member.userId = m.sendUserId;
                member.name = m.senderName;
                member.avatar = m.senderAvatar;
                co_await GroupChatUserModel().saveCard(member);
            } else {
                ChatUser user;
                user.userId = m.sendUserId;
                user.name = m.senderName;
                user.avatar = m.senderAvatar;
                co_await ChatUserModel().saveCard(user);
            }
        } catch (...) {
            state().session.savedSenders.remove(k); // written again next time
        }
    };
    write(message, key);
}

namespace engine {

namespace {

struct Committer
{
    QList<std::shared_ptr<StagedFrame>> queue;
    bool running = false;
};

Committer &committer()
{
    static Committer c;
    return c;
}

// The pending on-screen update of stored received messages, shared by the frames that
// wait for it.
struct Show
{
    quint64 session = 0;
    QSet<QString> rowKeys;
    bool wholeList = false;
    bool currentChat = false;
    QHash<QString, Conversation> chats;
    QList<std::coroutine_handle<>> waiting;
    bool running = false;
    QElapsedTimer since; // the last update's start
};

constexpr qint64 kShowEveryMs = 50;

Show &show()
{
    static Show s;
    return s;
}

void checkShow();

void settle(const QList<std::shared_ptr<StagedFrame>> &group)
{
    for (const auto &f : group) {
        if (f->waiter) {
            auto h = std::exchange(f->waiter, {});
            h.resume();
        }
    }
}

QCoro::Task<> runCommits()
{
    Committer &c = committer();
    c.running = true;
    for (;;) {
        // Places whose frame gave up (a repeat, an ended session) are dropped from the front.
        QList<std::shared_ptr<StagedFrame>> group;
        QList<DbWrite> writes;
        // A frame of an ended session never holds up the next one's.
        const quint64 session = Session::Guard().at();
        c.queue.removeIf([session](const std::shared_ptr<StagedFrame> &f) {
            if (f->ready || f->session == session)
                return false;
            f->dropped = true;
            return true;
        });
        while (!c.queue.isEmpty() && c.queue.first()->ready) {
            std::shared_ptr<StagedFrame> f = c.queue.takeFirst();
            if (f->session != session) {
                f->outcome = StagedFrame::Failed;
                settle({f});
                continue;
            }
            group.append(f);
            writes += f->writes;
        }
        if (group.isEmpty())
            break;
        try {
            const QList<DbBatchResult> results = co_await ImDb::writeGroup(writes);
            if (results.size() != writes.size())
                throw DbError(0, QStringLiteral("no database is open"));
            qsizetype at = 0;
            for (const auto &f : std::as_const(group)) {
                const DbBatchResult &insert = results.at(at);
                at += f->writes.size();
                f->outcome = insert.ok ? StagedFrame::Stored : StagedFrame::Duplicate;
                f->rowId = insert.value;
            }
        } catch (const std::exception &e) {
            // Not acknowledged: the service keeps them and hands them out again.
            qCWarning(lcEngine).noquote() << "storing" << group.size() << "messages failed:" << e.what();
            for (const auto &f : std::as_const(group))
                f->outcome = StagedFrame::Failed;
        }
        settle(group);
        checkShow();
    }
    c.running = false;
    checkShow();
}

} // namespace

void kickCommits()
{
    if (!committer().running)
        runCommits();
}

namespace {

QCoro::Task<> runShow()
{
    Show &s = show();
    s.running = true;
    s.since.start();
    const quint64 session = s.session;
    const QSet<QString> keys = std::exchange(s.rowKeys, {});
    const bool whole = std::exchange(s.wholeList, false);
    const bool current = std::exchange(s.currentChat, false);
    const QHash<QString, Conversation> chats = std::exchange(s.chats, {});
    const QList<std::coroutine_handle<>> waiting = std::exchange(s.waiting, {});
    if (session == Session::current()) {
        try {
            if (whole) {
                co_await ImMessageAction::queryChatList();
            } else if (!keys.isEmpty()) {
                const QStringList rows(keys.cbegin(), keys.cend());
                co_await ImMessageAction::patchChatList(rows);
            }
        } catch (const std::exception &e) {
            qCWarning(lcEngine).noquote() << "conversation list reload failed:" << e.what();
        }
        if (session == Session::current()) {
            if (current)
                ChatLogic::refreshCurrentChat();
            for (const Conversation &chat : chats)
                core::logged(ChatLogic::queryLastMessage(chat), lcEngine(), "refreshing an open chat");
        }
    }
    // Each frame checks its own session as it goes on.
    for (const auto h : waiting)
        h.resume();
    s.running = false;
    checkShow();
}

void checkShow()
{
    Show &s = show();
    if (s.running || s.waiting.isEmpty())
        return;
    // While commits follow each other the update waits for more of them, but never long.
    if (committer().running && s.since.isValid() && s.since.elapsed() < kShowEveryMs)
        return;
    runShow();
}

} // namespace

QCoro::Task<> showStored(StoredShow what)
{
    Show &s = show();
    if (s.session != Session::current()) {
        // What the last session asked for is not shown in this one.
        s.rowKeys.clear();
        s.chats.clear();
        s.wholeList = s.currentChat = false;
        s.session = Session::current();
    }
    if (what.wholeList)
        s.wholeList = true;
    else if (!what.rowKey.isEmpty())
        s.rowKeys.insert(what.rowKey);
    s.currentChat |= what.currentChat;
    if (what.chat)
        s.chats.insert((*what.chat)->uuid, *what.chat);
    struct Awaiter
    {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h)
        {
            show().waiting.append(h);
            // The commit queue looks again after each group; outside it, the next pass does.
            if (!committer().running)
                []() -> QCoro::Task<> {
                    co_await QueuedResume::nextPass();
                    checkShow();
                }();
        }
        void await_resume() const noexcept {}
    };
    co_await Awaiter{};
}

StagedPlace::StagedPlace() : m_frame(std::make_shared<StagedFrame>())
{
    m_frame->session = Session::Guard().at();
    committer().queue.append(m_frame);
}

StagedPlace::~StagedPlace()
{
    if (m_frame->ready || m_frame->dropped)
        return;
    committer().queue.removeOne(m_frame);
    kickCommits(); // the places behind it may be ready
}

} // namespace engine

QCoro::Task<> ImMessageAction::init()
{
    if (!state().initialized) {
        // Back in front: the open chat loads what arrived while the window was away. The
        // channel delivered it already; the lifecycle's resume, not focus, catches up.
        QObject::connect(AppWindowListener::getInstance(), &AppWindowListener::windowFocused,
                         AppWindowListener::getInstance(), [] {
                             if (!Global::instance()->isLogin())
                                 return;
                             ChatLogic::refreshCurrentChat();
                         });
    }
    state().initialized = true;
    SubscribeAction::add(QStringLiteral("chat"),
                         [] { core::logged(onChatSubscribed(), lcEngine(), "chat subscription"); });
    co_return;
}

QCoro::Task<> ImMessageAction::onChatSubscribed()
{
    qCInfo(lcEngine).noquote() << "==============订阅聊天消息成功================";
    SocketService::addMessageListener(QStringLiteral("chat"), [](SocketMessage m) {
        QVariantMap data = m.dataMap();
        if (!data.isEmpty())
            core::logged(update(std::move(data)), lcEngine(), "chat frame");
    });
    dispose();
    core::logged(checkTimeoutMessage(), lcEngine(), "retry check");
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(state().timings.retryMs);
    QObject::connect(timer, &QTimer::timeout, timer, [] {
        core::logged(checkTimeoutMessage(), lcEngine(), "retry check");
        core::logged(getOfflineMessage(), lcEngine(), "catch-up");
    });
    timer->start();
    state().session.retryTimer = timer;
    co_await getOfflineMessage();
    SocketService::setAppStatus(Global::Normal);
}

void ImMessageAction::dispose()
{
    if (QTimer *t = state().session.retryTimer) {
        t->stop();
        t->deleteLater();
    }
    state().session.retryTimer = nullptr;
}

bool ImMessageAction::isRetryTimerActive()
{
    return state().session.retryTimer && state().session.retryTimer->isActive();
}

std::pair<QString, QString> engine::chatCard(const Message &m)
{
    if (m.hasGroupCard)
        return {m.groupName, m.groupAvatar};
    if (m.hasSender)
        return {m.senderName, m.senderAvatar};
    return {};
}

QCoro::Task<> ImMessageAction::update(QVariantMap frame)
{
    if (!idsUsable(frame)) {
        qCWarning(lcEngine) << "a received message with ids of the wrong type or too long was dropped";
        co_return;
    }
    fillEmptyIds(frame);
    // The frame read once: the message, and the conversation it names.
    Message message = Message::fromJson(frame);
    const bool remind = message.remind;
    // The frame came for this session; nothing of it is written once the session ended.
    const Session::Guard guard;
    const QString type = message.typeName();
    const QString uuid = message.uuid;
    if (type == QLatin1String("response")) {
        co_await doResponse(message);
        co_return;
    }
    if (type == QLatin1String("call")) {
        // The call hears of it first: its next signal (an offer to an accept) should not
        // wait behind the acknowledgement's sealing on the worker.
        if (const auto &wake = state().hooks.callWakeup)
            wake(frame);
        co_await sendReceived(uuid, type);
        co_return;
    }
    if (uuid.isEmpty()) {
        // Without a uuid it can be neither acknowledged nor told apart from a repeat.
        qCWarning(lcEngine) << "a received message without uuid was dropped";
        co_return;
    }
    // Taken now, so the frame is stored after every frame that came before it.
    StagedPlace place;

    co_await ImDb::open();
    guard.check();

    const bool special = type == QLatin1String("error") || type == QLatin1String("waring");
    std::optional<Conversation> chat;
    std::optional<DbWrite> chatWrite;
    QVariantMap chatChanges;
    QVariantMap infoChanges;
    QVariantMap infoFlags;
    if (!special) {
        const bool fromOther = message.isReceived();
        if (fromOther)
            saveSender(message);
        message.action = fromOther ? MessageAction::receive : MessageAction::send;
        message.otherAction = QString();
        Conversation wanted = Conversation::named(frame);
        const auto [name, avatar] = chatCard(message);
        if (message.hasSender || message.hasGroupCard) {
            wanted->name = name;
            wanted->avatar = avatar;
            wanted.set(Conversation::HasName);
            wanted.set(Conversation::HasAvatar);
        }
        chat = co_await getChat(wanted);
        guard.check();
        if (chat) {
            QVariantMap changes;
            // The title and the picture change only to something.
            const QString title = wanted->name;
            if (!title.isEmpty() && title != (*chat)->title)
                changes.insert(kTitle, title);
            if (!wanted->avatar.isEmpty() && wanted->avatar != (*chat)->avatar)
                changes.insert(kAvatar, wanted->avatar);
            if (message.type == MessageType::tip && message.otherType.isNull()) {
                const std::optional<QVariantMap> tip = parseObject(message.content);
                if (!tip) {
                    qCWarning(lcEngine).noquote() << "======================tip解析失败:"
                                                  << "not a JSON object";
                } else {
                    const QVariant update = tip->value(QStringLiteral("update"));
                    if (update.typeId() == QMetaType::QVariantMap) {
                        const QVariantMap fields = update.toMap();
                        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
                            const QVariant v = tipColumnValue(it.key(), it.value());
                            if (v.isValid())
                                changes.insert(it.key(), v);
                        }
                        infoFlags = tipInfoFlags(fields);
                    }
                }
            }
            infoChanges = changes;
            changes.insert(QStringLiteral("updated_at"), message.time.isEmpty() ? now() : message.time);
            chatWrite = {ImDb::updateSql(ChatModel().table(), changes.keys(), QStringLiteral("uuid=?")),
                         changes.values() + QVariantList{(*chat)->uuid}};
            chatChanges = std::move(changes);
            // A repeat (its insert skipped) changes nothing of its conversation.
            chatWrite->afterStoredOnly = true;
        }
    }

    // The stored row is the frame read as a message, its status and stamps set here.
    const QString stamp = now();
    message.status = MessageStatus::unread;
    if (message.time.isEmpty())
        message.time = stamp;
    message.createdAt = stamp;
    const QVariantMap row = message.toRow();
    // The insert first: a repeat (its uuid stored already) skips it and what follows it.
    QList<DbWrite> writes{{ImDb::insertSql(MessageModel().table(), row.keys()), row.values(), true}};
    if (chatWrite)
        writes.append(*chatWrite);
    const StagedFrame::Outcome outcome = co_await place.commit(std::move(writes));
    // Not acknowledged: the service keeps it and hands it out again.
    if (outcome == StagedFrame::Failed)
        co_return;
    guard.check();
    if (outcome == StagedFrame::Duplicate) {
        // A repeat, or stored meanwhile by the catch-up: acknowledged again, nothing else.
        co_await sendReceived(uuid, type);
        co_return;
    }
    // Only now does the service learn that it arrived.
    co_await sendReceived(uuid, type);

    if (!special && chat) {
        QVariantMap info = infoChanges;
        for (auto it = infoFlags.cbegin(); it != infoFlags.cend(); ++it)
            info.insert(it.key(), it.value());
        info.insert(kUserId, (*chat)->userId);
        info.insert(kGroupId, (*chat)->groupId);
        ChatLogic::setInfo(ChatFacts::fromJson(info));
    }
    // Only its own conversation's row changed; the frames stored together share the read.
    StoredShow what;
    if (special)
        what = {.wholeList = true, .currentChat = true};
    else if (!chat)
        what.wholeList = true;
    else
        what = {(*chat)->uuid, chat};
    co_await showStored(std::move(what));
    // The announcement belongs to the session too.
    guard.check();
    announce(message, remind, chat, chatChanges, currentSettings());
}

namespace {

// A recall of this session, or one still in the outbox (sent before a restart).
QCoro::Task<bool> isRecallRefusal(QString uuid)
{
    if (state().session.pendingRecalls.contains(uuid))
        co_return true;
    const QVariantList key{uuid};
    const ModelFirst q{.whereArgs = key, .autoFormat = false};
    const auto pending = co_await FailMessageModel().getFirst(QStringLiteral("uuid=?"), q);
    co_return pending && PendingFrame::fromRow(*pending).action() == MessageAction::recall;
}

} // namespace

QCoro::Task<> ImMessageAction::doResponse(Message response)
{
    const Session::Guard guard;
    co_await ImDb::open();
    guard.check();
    const QString uuid = response.uuid;
    const QString what = response.content;
    if (what == QLatin1String("recall")) {
        state().session.pendingRecalls.remove(uuid);
        co_await deleteMessage(uuid);
        co_return;
    }
    if (what == QLatin1String("fail") && co_await isRecallRefusal(uuid)) {
        // A refused recall: the message stays as it was, the outbox forgets the frame, and
        // the user hears of it once however often it was sent.
        guard.check();
        co_await deleteFailMessage(uuid);
        guard.check();
        auto &pending = state().session.pendingRecalls;
        if (!pending.value(uuid)) {
            pending.insert(uuid, true);
            reportRecallRefused();
        }
        co_return;
    }
    if (what == QLatin1String("chat-arrived")) {
        core::logged([](QString u) -> QCoro::Task<> { co_await deleteFailMessage(u); }(uuid), lcEngine(),
                     "outbox clean-up");
        co_return;
    }
    if (what == QLatin1String("fail")) {
        const auto &hooks = state().hooks;
        if (hooks.isCallToken && hooks.isCallToken(uuid)) {
            if (hooks.cancelCall)
                hooks.cancelCall();
            co_return;
        }
    }
    int status = MessageStatus::sending;
    if (what == QLatin1String("send"))
        status = MessageStatus::unread;
    else if (what == QLatin1String("read"))
        status = MessageStatus::read;
    else if (what == QLatin1String("fail"))
        status = MessageStatus::error;

    const std::optional<Message> row = co_await storedMessage(uuid);
    guard.check();
    if (!row)
        co_return; // acknowledgements, receipts and call signals end here
    if (status == MessageStatus::read)
        co_await sendReceived(uuid, response.typeName());
    const Conversation wanted = Conversation::of(*row);
    const std::optional<Conversation> chat = co_await getChat(wanted, false);
    guard.check();
    // Read is final: a late "send" (or anything else) never takes it back.
    const QVariantList args{uuid};
    const auto newStatus = MessageStatus::Value(status);
    const QVariantMap values = MessageChange{.status = newStatus}.toRow();
    const std::optional<int> changed = co_await ImDb::update(QStringLiteral("message_list"), values,
                                                             QStringLiteral("uuid=? AND status<>3"), args);
    guard.check();
    if (changed.value_or(0) > 0) {
        ChatLogic::updateMessageByUUID(uuid, MessageChange{.status = newStatus});
        if (chat)
            co_await updateChatData((*chat)->uuid, ChatChange{.status = newStatus});
        guard.check();
    }
    co_await queryChatList();
}

QCoro::Task<> ImMessageAction::sendReceived(QString uuid, QString type)
{
    if (uuid.isEmpty() || type.isEmpty() || type == QLatin1String("error"))
        co_return;
    try {
        const QVariantMap ack{{QStringLiteral("action"), QStringLiteral("received")},
                              {kUuid, uuid},
                              {QStringLiteral("type"), type}};
        // Nothing to keep in the outbox for it; sealed off the UI thread, which the
        // frames' own decryption keeps busy.
        co_await SocketService::sendSealedOffThread(SocketMessage(QStringLiteral("chat"), ack));
    } catch (const std::exception &e) {
        qCWarning(lcEngine).noquote() << "acknowledgement not sent:" << e.what();
    }
}

QCoro::Task<> ImMessageAction::playMessageSound()
{
    try {
        const MessageOptions settings = currentSettings();
        if (settings.sound)
            VymSound::playMessage();
        if (settings.vibrate)
            VymSound::shortVibrate();
    } catch (const std::exception &e) {
        qCWarning(lcEngine).noquote() << "=======================提示音播放失败==========" << e.what();
    }
    co_return;
}
