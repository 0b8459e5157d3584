#pragma once

// Shared by the files of the message engine (sending, receiving, catch-up, files and the
// operations on messages); not for other code.

#include "messaging/ImMessageAction.h"
#include "messaging/db/ImDb.h"
#include "core/SharedRules.h"
#include "core/Log.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariantList>

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>

namespace api {
struct Reply;
}

namespace engine {

// What the engine keeps for one signed-in session. resetSession() replaces all of it, so
// a field added here can never outlive its session.
struct SessionData
{
    QPointer<QTimer> retryTimer;
    bool offlineFetching = false;
    // Catch-up items fetched but not yet stored (the service does not serve them again).
    QVariantList pendingBatch;
    // Canonical paths the user picked for messages of their own.
    QSet<QString> pickedFiles;
    // Sender records (one-to-one and group members) already cached this session, by
    // "<group>_<user>": unchanged ones are not written again for every message.
    QHash<QString, QPair<QString, QString>> savedSenders;
    // Recalls sent this session and not confirmed, by message uuid, with whether the user
    // was told of a refusal. A recall carries its message's uuid, so the service's "fail"
    // for it (and for each resend of it) is a refusal, never a failed message.
    QHash<QString, bool> pendingRecalls;
};

struct State
{
    ImMessageAction::Hooks hooks;
    ImMessageAction::Timings timings;
    bool initialized = false;
    SessionData session;
};

State &state();

// "yyyy-MM-dd HH:mm:ss" of the engine's clock.
QString now();
QString nowMinusSeconds(int seconds);

// An id's text (core::idText); maps and lists as compact JSON.
QString text(const QVariant &value);
// A message's stored row by uuid.
QCoro::Task<std::optional<Message>> storedMessage(QString uuid);
// Sets a missing "group_id" and "user_id" to the empty text.
void fillEmptyIds(QVariantMap &map);
// The rule every selection of a chat's messages follows: a group's messages by its group,
// a one-to-one chat's by its peer among the messages outside any group.
std::pair<QString, QVariantList> chatCondition(const Conversation &chat);
// The longest id the service hands out; a longer one comes from a peer that ignores it.
inline constexpr qsizetype kMaxIdLength = 100;
// False when an id of a received item ("uuid", "user_id", "group_id", "send_user_id",
// "quote_id") is neither missing, a text of at most kMaxIdLength characters nor a whole
// number that JSON carries exactly: such an item is dropped rather than keyed by the
// text of an object, of 1e+308 or of ten thousand characters.
bool idsUsable(const QVariantMap &item);

// The name and picture a received message gives its conversation: the group's card for a
// group message that carries one, else the sender's card; nothing without a card.
std::pair<QString, QString> chatCard(const Message &message);

// A JSON object text as a map; nothing for anything else.
std::optional<QVariantMap> parseObject(const QString &text);
QString jsonText(const QVariantMap &map);

// The application's cache folder.
QString cacheFolder();
// The local path a content value names: "file:" addresses read as paths, web addresses
// and empty texts give nothing.
QString localPathOf(const QString &value);
// True when the canonical form of an existing path lies inside the cache folder.
bool insideCache(const QString &path);

// Group commit of received (and sent) messages. Each frame takes a place in arrival order as it comes
// in and fills it with its writes once it has looked up its chat. Whenever no commit is
// running, the filled places at the front go into one transaction: frames that came
// during a commit share the next one (one flush), a lone frame is committed at once, and
// a frame is never committed ahead of an earlier one still looking up its chat.
struct StagedFrame
{
    enum Outcome { Pending, Stored, Duplicate, Failed };
    quint64 session = 0;
    bool ready = false;
    bool dropped = false;  // out of the queue: its session ended
    QList<DbWrite> writes; // the message's insert first
    Outcome outcome = Pending;
    qint64 rowId = 0;
    std::coroutine_handle<> waiter;
};

// Starts a commit of the ready places at the front unless one is running.
void kickCommits();

// What a stored received message changes on screen: its conversation row (none: the
// whole list), the open chat's messages, or the chat in front (a service notice).
struct StoredShow
{
    QString rowKey;
    std::optional<Conversation> chat;
    bool wholeList = false;
    bool currentChat = false;
};

// Waits until the conversation list and the open chats show what was stored. While
// messages keep being committed, the frames of several groups share one update (at
// most one per kShowEveryMs); once the commits stop, it comes at once.
QCoro::Task<> showStored(StoredShow what);

// A frame's place in the commit queue, taken in arrival order; given up when the frame
// ends before filling it.
class StagedPlace
{
public:
    StagedPlace();
    ~StagedPlace();
    StagedPlace(const StagedPlace &) = delete;
    StagedPlace &operator=(const StagedPlace &) = delete;

    // Files the writes and waits for the transaction that holds them.
    auto commit(QList<DbWrite> writes)
    {
        m_frame->writes = std::move(writes);
        m_frame->ready = true;
        if (m_frame->dropped)
            m_frame->outcome = StagedFrame::Failed;
        struct Awaiter
        {
            std::shared_ptr<StagedFrame> frame;
            bool await_ready() const noexcept { return frame->outcome != StagedFrame::Pending; }
            void await_suspend(std::coroutine_handle<> h)
            {
                frame->waiter = h;
                kickCommits();
            }
            StagedFrame::Outcome await_resume() const noexcept { return frame->outcome; }
        };
        return Awaiter{m_frame};
    }
    // The row id of the first write (the message's insert), once stored.
    qint64 rowId() const { return m_frame->rowId; }

private:
    std::shared_ptr<StagedFrame> m_frame;
};

// One catch-up batch sorted into the rows that store it, in the columns' order of
// OfflineCatchUp.cpp.
struct CatchUpBatch
{
    QList<QVariantList> messages;
    QList<QVariantList> statuses; // status, uuid
    QList<QVariantList> recalls;  // uuid
    QList<QVariantList> newChats;
    QList<QVariantList> chatUpdates; // title, avatar, uuid
    QList<QVariantList> members;
    QList<QVariantList> users;
};

// Items of a catch-up list that can be stored, as rows; the others are dropped (logged).
CatchUpBatch buildCatchUp(const QVariantList &items);
// The list inside the offline reply; empty when there is none or it does not open.
QVariantList openCatchUpReply(const api::Reply &reply);

} // namespace engine
