// The "chat" flag of the push channel: messages, acknowledgements, read receipts,
// recalls and call signals.
#include "LocalService_p.h"

#include <QJsonDocument>
#include <QSet>
#include <QUuid>

namespace Service {

namespace {

// Field values as texts, whatever JSON type the client used.
QString text(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers are printed as integers, because QString::number(double) keeps six
        // significant digits: 1700000000000 would become "1.7e+12" and no longer match as an id.
        // 1.5 still gives "1.5".
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        // Nested JSON becomes compact text, so a client may send "data" as an object or as a
        // string already holding JSON.
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    // Null and missing fields both give an empty text, so callers test just for emptiness.
    default:
        return {};
    }
}

// Accepts 1 to 100 ASCII letters, digits and - _ : . characters. The colon is needed for read
// receipts such as "m1:read". The test against 0x80 matters because isLetterOrNumber() is also
// true for letters like é.
bool validUuid(const QString &uuid)
{
    if (uuid.isEmpty() || uuid.size() > 100)
        return false;
    for (const QChar c : uuid)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != QLatin1Char('-') && c != QLatin1Char('_')
            && c != QLatin1Char(':') && c != QLatin1Char('.'))
            return false;
    return true;
}

// What a client may send as a message; "tip", "error", "waring" and "response" are
// the service's own and would let one user rewrite another's conversation rows.
const QSet<QString> &sendableTypes()
{
    // Built on the first call and shared afterwards.
    static const QSet<QString> types{QStringLiteral("text"),       QStringLiteral("image"),
                                     QStringLiteral("sound"),      QStringLiteral("video"),
                                     QStringLiteral("video_call"), QStringLiteral("voice_call"),
                                     QStringLiteral("file"),       QStringLiteral("doc"),
                                     QStringLiteral("map"),        QStringLiteral("shop"),
                                     QStringLiteral("card")};
    return types;
}

// Wraps a payload in the envelope that outgoing chat frames share, whether they are messages,
// responses or call signals.
QJsonObject chatFrame(const QJsonObject &data)
{
    return {{QStringLiteral("flag"), QStringLiteral("chat")}, {QStringLiteral("data"), data}};
}

} // namespace

// Sorts an incoming chat item by action and type; the order of the tests matters. The connection
// may be null, in which case direct answers are skipped but the item is still handled for
// senderId.
void LocalServicePrivate::handleChat(Connection *from, const QString &senderId, const QJsonObject &data)
{
    const QString action = text(data.value(QStringLiteral("action")));
    const QString uuid = text(data.value(QStringLiteral("uuid")));
    // An acknowledgement gets no answer: the client keeps no copy of it to clear (a lost
    // one is made good by the item being handed out again), and an answer would cost
    // a sealed frame, which the receiver opens with two RSA operations, per message.
    if (action == QLatin1String("received")) {
        // A message and a response about it are queued under the same uuid, so the type has to say
        // which of the two is being acknowledged.
        store.acknowledge(senderId, uuid, text(data.value(QStringLiteral("type"))) == QLatin1String("response"));
        return;
    }
    // Tells the sender's outbox that the frame is here, whatever becomes of it.
    if (from && validUuid(uuid))
        respondTo(from, uuid, QStringLiteral("chat-arrived"));
    if (action == QLatin1String("read"))
        return handleRead(from, senderId, uuid);
    if (action == QLatin1String("recall"))
        return handleRecall(from, senderId, uuid);
    // Tested before "send", so a call signal goes to handleCall() whatever its action, apart from
    // the actions handled above, and is not stored as a message.
    if (text(data.value(QStringLiteral("type"))) == QLatin1String("call"))
        return handleCall(from, senderId, data);
    if (action == QLatin1String("send"))
        return handleMessage(from, senderId, data);

    // The action is text chosen by the client, so the log gets at most 40 characters of it.
    refuseChat(QStringLiteral("push channel: unknown chat action \"%1\" from user %2").arg(action.left(40), senderId));
    if (validUuid(uuid))
        respondTo(from, uuid, QStringLiteral("fail"));
}

void LocalServicePrivate::handleMessage(Connection *from, const QString &senderId, const QJsonObject &data)
{
    const QString uuid = text(data.value(QStringLiteral("uuid")));
    // No answer is sent here, as the client could not match one without a usable uuid.
    if (!validUuid(uuid)) {
        refuseChat(QStringLiteral("push channel: a message from user %1 without a usable uuid").arg(senderId));
        return;
    }
    auto reject = [&](const char *why) {
        refuseChat(QStringLiteral("push channel: message %1 from user %2 refused: %3")
                .arg(uuid, senderId, QLatin1String(why)));
        respondTo(from, uuid, QStringLiteral("fail"));
    };

    // A resend of a stored message is answered again, never delivered twice.
    if (const Service::StoredMessage *known = store.message(uuid)) {
        // A resend is recognised before the type, membership and contact checks, so it is
        // confirmed even if the sender has since been muted or blocked. A recalled message, or a
        // uuid used by someone else, gets "fail".
        if (known->senderId == senderId && !known->recalled)
            respond(senderId, uuid, QStringLiteral("send"));
        else
            reject("the uuid belongs to another message");
        return;
    }

    const QString type = text(data.value(QStringLiteral("type")));
    if (!sendableTypes().contains(type))
        return reject("message type not allowed");

    // The sender comes from the argument and the time from the service, so values for them in the
    // client's data have no effect.
    Service::StoredMessage m;
    m.uuid = uuid;
    m.senderId = senderId;
    m.groupId = text(data.value(QStringLiteral("group_id")));
    m.type = type;
    m.data = text(data.value(QStringLiteral("data")));
    m.quoteId = text(data.value(QStringLiteral("quote_id")));
    m.time = now();

    QStringList receivers;
    // A group id decides the kind of message: if both ids are sent, user_id is ignored and peerId
    // stays empty. Other methods here tell group from direct messages by groupId.
    if (!m.groupId.isEmpty()) {
        const Service::Group *g = store.group(m.groupId);
        if (!g || g->dissolved || !g->isMember(senderId))
            return reject("not a member of that group");
        // stopChat silences everyone but managers, whereas a personal mute holds for managers too.
        if ((g->stopChat && !g->isManager(senderId)) || g->prefs.value(senderId).muted)
            return reject("muted in that group");
        for (const QString &member : g->members)
            if (member != senderId)
                receivers << member;
    } else {
        m.peerId = text(data.value(QStringLiteral("user_id")));
        if (m.peerId == senderId || !store.user(m.peerId))
            return reject("no such peer");
        if (!store.areFriends(senderId, m.peerId))
            return reject("not a contact");
        // The direction matters: this asks whether the receiver has blocked the sender, not the
        // reverse.
        if (store.isBlocked(m.peerId, senderId))
            return reject("blocked by the receiver");
        receivers << m.peerId;
    }

    // Stored before anything is queued, so a receipt or recall that follows finds the message. The
    // views below are built from the stored copy.
    const Service::StoredMessage &stored = store.storeMessage(m);
    respond(senderId, uuid, QStringLiteral("send"));
    for (const QString &r : receivers)
        deliver(r, messageView(stored, r));
    // The sender's other devices get their own copy.
    deliver(senderId, messageView(stored, senderId), from ? from->id : 0);
}

// Shows one stored message from the receiver's side. When A writes to B, B gets user_id A and
// send_user_id A, while A's own copy has user_id B and an empty send_user_id. In a group user_id
// is empty and group_id names the conversation.
QJsonObject LocalServicePrivate::messageView(const Service::StoredMessage &m, const QString &receiverId) const
{
    const bool own = receiverId == m.senderId;
    QJsonObject v{{QStringLiteral("uuid"), m.uuid}, {QStringLiteral("quote_id"), m.quoteId},
                  {QStringLiteral("type"), m.type}, {QStringLiteral("data"), m.data},
                  {QStringLiteral("time"), m.time}, {QStringLiteral("unread"), false}};
    const Service::User *sender = store.user(m.senderId);
    if (!m.groupId.isEmpty()) {
        const Service::Group *g = store.group(m.groupId);
        // Falls back to default preferences when the group is no longer stored or the receiver has
        // no entry in it.
        const Service::MemberPrefs prefs = g ? g->prefs.value(receiverId) : Service::MemberPrefs();
        v.insert(QStringLiteral("user_id"), QString());
        v.insert(QStringLiteral("group_id"), m.groupId);
        v.insert(QStringLiteral("send_user_id"), own ? QString() : m.senderId);
        // The sender's own copy of a group message carries no user card, matching its empty
        // send_user_id.
        if (!own && sender)
            v.insert(QStringLiteral("user"), store.userCard(*sender, receiverId));
        if (g)
            v.insert(QStringLiteral("group"), store.groupCard(*g, receiverId));
        v.insert(QStringLiteral("remind"), prefs.remind);
        v.insert(QStringLiteral("show_nick"), prefs.showNick);
    } else {
        const Service::User *peer = store.user(m.peerId);
        v.insert(QStringLiteral("user_id"), own ? m.peerId : m.senderId);
        v.insert(QStringLiteral("group_id"), QString());
        v.insert(QStringLiteral("send_user_id"), own ? QString() : m.senderId);
        // The own copy carries the peer's card, so the conversation keeps the peer's name.
        if (const Service::User *card = own ? peer : sender)
            v.insert(QStringLiteral("user"), store.userCard(*card, receiverId));
        const Service::User *receiver = store.user(receiverId);
        const QString other = own ? m.peerId : m.senderId;
        // If the receiver is not in the store, remind is true; otherwise the setting kept for the
        // other person decides.
        v.insert(QStringLiteral("remind"), !receiver || receiver->contacts.value(other).remind);
        v.insert(QStringLiteral("show_nick"), false);
    }
    return v;
}

void LocalServicePrivate::handleRead(Connection *from, const QString &readerId, const QString &uuid)
{
    // Receipts may carry the message's uuid with ":read" added, so "m1:read" refers to message
    // "m1". The sender is told about "m1", while a failure is answered under the uuid the reader
    // sent.
    const QString messageId = uuid.endsWith(QLatin1String(":read")) ? uuid.chopped(5) : uuid;
    const Service::StoredMessage *m = store.message(messageId);
    bool allowed = false;
    // Tips come from the service, not from a sender who could be told.
    if (m && !m->recalled && !m->senderId.isEmpty()) {
        // In a direct chat just the addressed peer may confirm reading. In a group it is any
        // current member except the sender.
        if (m->groupId.isEmpty()) {
            allowed = m->peerId == readerId;
        } else {
            const Service::Group *g = store.group(m->groupId);
            allowed = g && g->isMember(readerId) && readerId != m->senderId;
        }
    }
    if (!allowed) {
        refuseChat(QStringLiteral("push channel: read receipt from user %1 for an unknown message").arg(readerId));
        if (validUuid(uuid))
            respondTo(from, uuid, QStringLiteral("fail"));
        return;
    }
    // Goes through the queue rather than to one connection, because the sender is a different user
    // from the one on this connection.
    respond(m->senderId, messageId, QStringLiteral("read"));
}

void LocalServicePrivate::handleRecall(Connection *from, const QString &requesterId, const QString &uuid)
{
    // Not const, since the recalled flag is set on the stored message itself.
    Service::StoredMessage *m = store.message(uuid);
    const Service::Group *g = m && !m->groupId.isEmpty() ? store.group(m->groupId) : nullptr;
    // The sender may recall a message, and in a group so may a manager who is still a member. Tips
    // have no sender and cannot be recalled.
    const bool allowed = m && !m->senderId.isEmpty()
                         && (m->senderId == requesterId
                             || (g && g->isMember(requesterId) && g->isManager(requesterId)));
    if (!allowed) {
        refuseChat(QStringLiteral("push channel: recall by user %1 refused").arg(requesterId));
        if (validUuid(uuid))
            respondTo(from, uuid, QStringLiteral("fail"));
        return;
    }
    // Repeating a recall changes nothing in the store, but everyone concerned is told again.
    // Queued copies are dropped before the recall notices are queued under the same uuid.
    if (!m->recalled) {
        m->recalled = true;
        store.dropQueuedMessage(uuid);
    }
    // Starts with the sender, who may have left the group by now. The contains() test keeps a
    // sender who is still a member from being told twice: sender A with members A, B and C gives
    // A, B, C.
    QStringList told{m->senderId};
    if (g) {
        for (const QString &member : g->members)
            if (!told.contains(member))
                told << member;
    } else if (!m->peerId.isEmpty()) {
        told << m->peerId;
    }
    for (const QString &userId : told)
        respond(userId, uuid, QStringLiteral("recall"));
}

// Relays a call signal straight to the callee's open connections. It is neither stored nor queued,
// so it has to arrive now or be refused.
void LocalServicePrivate::handleCall(Connection *from, const QString &senderId, const QJsonObject &data)
{
    const QString uuid = text(data.value(QStringLiteral("uuid")));
    const QString peerId = text(data.value(QStringLiteral("user_id")));
    const QString payloadText = text(data.value(QStringLiteral("data")));
    auto refuse = [&](const char *why) {
        // Signal payloads carry connection credentials: only the reason is logged.
        refuseChat(QStringLiteral("push channel: call signal from user %1 not relayed: %2").arg(senderId, QLatin1String(why)));
        if (validUuid(uuid))
            respondTo(from, uuid, QStringLiteral("fail"));
    };
    if (!text(data.value(QStringLiteral("group_id"))).isEmpty())
        return refuse("calls are one-to-one");
    if (peerId == senderId || !store.user(peerId) || !store.areFriends(senderId, peerId))
        return refuse("not a contact");
    if (store.isBlocked(peerId, senderId))
        return refuse("blocked by the callee");

    QList<Connection *> targets = connectionsOf(peerId, true);
    // A ring handed out later would be pointless, so with no connection the caller gets "fail" at
    // once.
    if (targets.isEmpty())
        return refuse("the callee is offline");

    // Parsed just to read the signal's action and target device; the original text is what gets
    // relayed. Text that is not a JSON object gives an empty payload and goes to all targets.
    const QJsonObject payload = QJsonDocument::fromJson(payloadText.toUtf8()).object();
    const QString signal = payload.value(QStringLiteral("action")).toString();
    const QString device = payload.value(QStringLiteral("client_md5")).toString();
    if (!device.isEmpty()) {
        QList<Connection *> addressed;
        for (Connection *c : targets)
            if (c->clientMd5 == device)
                addressed << c;
        // If no connection matches the named device, the signal still goes to all of the callee's
        // connections instead of being lost.
        if (!addressed.isEmpty())
            targets = addressed;
    }

    const Service::User *sender = store.user(senderId);
    // client_md5 names the sending device. It is the same property the filter above compares, so
    // the other side can address its next signal to this device.
    const QJsonObject message{{QStringLiteral("uuid"), uuid},
                              {QStringLiteral("user_id"), senderId},
                              {QStringLiteral("group_id"), QString()},
                              {QStringLiteral("send_user_id"), senderId},
                              {QStringLiteral("type"), QStringLiteral("call")},
                              {QStringLiteral("action"), QStringLiteral("call")},
                              {QStringLiteral("data"), payloadText},
                              {QStringLiteral("user"), sender ? store.userCard(*sender) : QJsonObject()},
                              {QStringLiteral("client_md5"), from ? from->clientMd5 : QString()},
                              {QStringLiteral("time"), now()}};
    for (Connection *c : targets)
        sendSealed(*c, chatFrame(message));

    // One device answered the ring: the others stop ringing.
    if (signal == QLatin1String("reply") && from) {
        const Service::User *peer = store.user(peerId);
        // Here senderId is the user who answered and peerId the caller. The cancel goes to the
        // answering user's other devices, so it is made to look as if it came from the caller. It
        // gets a fresh uuid because it is a separate signal.
        const QJsonObject cancel{{QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                 {QStringLiteral("user_id"), peerId},
                                 {QStringLiteral("group_id"), QString()},
                                 {QStringLiteral("send_user_id"), peerId},
                                 {QStringLiteral("type"), QStringLiteral("call")},
                                 {QStringLiteral("action"), QStringLiteral("cancel_call")},
                                 {QStringLiteral("data"), QString()},
                                 {QStringLiteral("user"), peer ? store.userCard(*peer) : QJsonObject()},
                                 {QStringLiteral("time"), now()}};
        // Compared by connection id, which spares the device that took the call.
        for (Connection *c : connectionsOf(senderId, true))
            if (c->id != from->id)
                sendSealed(*c, chatFrame(cancel));
    }
}

// Queues a response for a user, whichever device is connected. respondTo() instead answers a
// single connection and leaves no trace in the queue.
void LocalServicePrivate::respond(const QString &userId, const QString &uuid, const QString &what)
{
    const QJsonObject response{{QStringLiteral("type"), QStringLiteral("response")},
                               {QStringLiteral("uuid"), uuid},
                               {QStringLiteral("data"), what}};
    // The leading true marks the queue entry as a response; deliver() passes false for a message
    // with the same uuid.
    sendQueuedAfterCommit(userId, store.enqueue(userId, {true, uuid, response}));
}

void LocalServicePrivate::respondTo(Connection *c, const QString &uuid, const QString &what)
{
    // Callers pass their connection on unchecked, and it is null when the item did not come from a
    // socket.
    if (!c)
        return;
    sendSealed(*c, chatFrame({{QStringLiteral("type"), QStringLiteral("response")},
                              {QStringLiteral("uuid"), uuid},
                              {QStringLiteral("data"), what}}));
}

// Queues a message view for one user. skipConnection keeps the device that sent the message from
// receiving its own copy; 0 is passed when there is no such device.
void LocalServicePrivate::deliver(const QString &userId, const QJsonObject &message, quint64 skipConnection)
{
    sendQueuedAfterCommit(userId,
                          store.enqueue(userId, {false, message.value(QStringLiteral("uuid")).toString(), message}),
                          skipConnection);
}

void LocalServicePrivate::sendQueuedAfterCommit(const QString &userId, qint64 seq, quint64 skipConnection)
{
    // A zero seq means there is no queue entry to send.
    if (seq == 0)
        return;
    // Everything is captured by value because the function runs later. Connections are looked up
    // at that point, since one that is open now may be gone by then; for the same reason the one
    // to skip is kept as an id, not a pointer.
    afterCommit.append([this, userId, seq, skipConnection] {
        // With no connection left to send to, handOut() is not called, so the entry is not marked
        // as handed out to nobody.
        QList<Connection *> targets;
        for (Connection *c : connectionsOf(userId, true))
            if (c->id != skipConnection)
                targets << c;
        // Acknowledged, replaced or recalled meanwhile: nothing to send.
        const Service::QueueItem *item = targets.isEmpty() ? nullptr : store.handOut(userId, seq);
        if (!item)
            return;
        // The frame is built once, before the loop, so the queue item is not touched again while
        // sending.
        const QJsonObject frame = chatFrame(item->data);
        for (Connection *c : targets)
            sendSealed(*c, frame);
    });
    // Called after the append, so the flush it schedules finds the new entry in afterCommit.
    scheduleFlush();
}

} // namespace Service
