#include "calls/CallSignals.h"

#include "messaging/ChatLogic.h"
#include "messaging/db/ImDb.h"
#include "messaging/ImMessageAction.h"
#include "core/Log.h"
#include "messaging/model/MessageEnums.h"
#include "core/Session.h"
#include "core/SharedRules.h"
#include "calls/VideoCaller.h"
#include "calls/VymCall.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QHash>
#include <QUuid>

#include <utility>

namespace {

const QString kUuid = QStringLiteral("uuid");
const QString kUserId = QStringLiteral("user_id");
const QString kGroupId = QStringLiteral("group_id");
const QString kSendUserId = QStringLiteral("send_user_id");
const QString kClientMd5 = QStringLiteral("client_md5");
const QString kAction = QStringLiteral("action");
const QString kType = QStringLiteral("type");
const QString kToken = QStringLiteral("token");

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A JSON object with its keys in the given order (QJsonObject would sort them).
struct Field
{
    QString key;
    QJsonValue value;
};

QString orderedJson(const QList<Field> &fields)
{
    QString out = QStringLiteral("{");
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        // Each key and value serialised on its own, inside a one-element array.
        const QByteArray key = QJsonDocument(QJsonArray{fields[i].key}).toJson(QJsonDocument::Compact);
        const QByteArray value = QJsonDocument(QJsonArray{fields[i].value}).toJson(QJsonDocument::Compact);
        out += QString::fromUtf8(key.mid(1, key.size() - 2)) + QLatin1Char(':')
               + QString::fromUtf8(value.mid(1, value.size() - 2));
    }
    return out + QLatin1Char('}');
}

QVariantMap envelopeOf(const QString &uuid, const QString &userId, const QString &payload)
{
    return {{kUuid, uuid},
            {kUserId, userId},
            {QStringLiteral("data"), payload},
            {kType, QStringLiteral("call")},
            {kAction, QStringLiteral("call")}};
}

QCoro::Task<> sendSignal(QString uuid, QString userId, QString payload)
{
    const Message envelope = Message::fromJson(envelopeOf(uuid, userId, payload));
    co_await ImMessageAction::send(envelope);
}

QVariantMap recordOf(const QString &userId, bool isVideo, bool isSender, const QString &sendUserId, const QString &data)
{
    return {{kUuid, newUuid()},
            {kUserId, userId},
            {kType, isVideo ? QStringLiteral("video_call") : QStringLiteral("voice_call")},
            {kAction, isSender ? QStringLiteral("send") : QStringLiteral("receive")},
            {kSendUserId, sendUserId},
            {QStringLiteral("data"), data}};
}

QCoro::Task<> swallowed(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

std::optional<QJsonObject> parseObject(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// A payload's text field: missing reads as empty, any other type is no text at all.
std::optional<QString> textField(const QJsonObject &payload, const QString &key)
{
    const QJsonValue v = payload.value(key);
    if (v.isUndefined() || v.isNull())
        return QString();
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<CallSignal::Action> actionOf(const QString &name)
{
    using A = CallSignal::Action;
    static const QHash<QString, A> actions{
        {QStringLiteral("calling"), A::calling}, {QStringLiteral("ask"), A::ask},
        {QStringLiteral("answer"), A::answer},   {QStringLiteral("reply"), A::reply},
        {QStringLiteral("offer"), A::offer},     {QStringLiteral("candidate"), A::candidate},
        {QStringLiteral("hang_up"), A::hangUp},  {QStringLiteral("cancel"), A::cancel},
    };
    const auto it = actions.constFind(name);
    if (it == actions.cend())
        return std::nullopt;
    return *it;
}

// The chat of a peer as the engine's chat functions take it.
QVariantMap chatOf(const CallPeer &peer)
{
    QVariantMap chat{{kUserId, peer.userId}, {kGroupId, peer.groupId}};
    if (!peer.name.isEmpty())
        chat.insert(QStringLiteral("name"), peer.name);
    if (!peer.avatar.isEmpty())
        chat.insert(QStringLiteral("avatar"), peer.avatar);
    return chat;
}

} // namespace

QString CallSignals::recordData(const QString &reason, int seconds)
{
    return orderedJson({{kType, reason}, {QStringLiteral("seconds"), QJsonValue(seconds)}});
}

QCoro::Task<> CallSignals::call(QString userId, QString type)
{
    const QString token = VideoCaller::createCallToken();
    return sendSignal(token, userId, orderedJson({{kType, type}, {kAction, QStringLiteral("calling")}}));
}

QCoro::Task<> CallSignals::callReply(QString userId, bool accept)
{
    // A uuid of its own, so the service and the peer see a message like any other.
    return sendSignal(newUuid(), userId,
                      orderedJson({{kAction, QStringLiteral("reply")}, {QStringLiteral("accept"), accept}}));
}

QCoro::Task<> CallSignals::callAskOrAnswer(QString userId, QString clientMd5, QString type, bool isAnswer)
{
    const QString token = VideoCaller::callToken().value_or(QString());
    return sendSignal(newUuid(), userId,
                      orderedJson({{kAction, isAnswer ? QStringLiteral("answer") : QStringLiteral("ask")},
                                   {kToken, token},
                                   {kType, type},
                                   {kClientMd5, clientMd5}}));
}

QCoro::Task<> CallSignals::sendOffer(QString userId, SessionDescription description, QString clientMd5, bool isAnswer)
{
    return sendSignal(newUuid(), userId,
                      orderedJson({{kAction, QStringLiteral("offer")},
                                   {kType, isAnswer ? QStringLiteral("answer") : QStringLiteral("invite")},
                                   {QStringLiteral("offer"), description.toJson()},
                                   {kClientMd5, clientMd5}}));
}

QCoro::Task<> CallSignals::sendIceCandidate(QString userId, IceCandidate candidate, QString clientMd5, bool isCall)
{
    const QJsonObject c = candidate.toJson();
    return sendSignal(newUuid(), userId,
                      orderedJson({{kType, isCall ? QStringLiteral("local") : QStringLiteral("peer")},
                                   {kAction, QStringLiteral("candidate")},
                                   {QStringLiteral("candidate"), c},
                                   {kClientMd5, clientMd5}}));
}

QCoro::Task<> CallSignals::cancelCall(QString userId, QString type)
{
    return swallowed(sendSignal(newUuid(), userId, orderedJson({{kType, type}, {kAction, QStringLiteral("cancel")}})));
}

QCoro::Task<> CallSignals::hangUp(QString userId)
{
    return swallowed(sendSignal(newUuid(), userId, orderedJson({{kAction, QStringLiteral("hang_up")}})));
}

std::optional<CallSignal> CallSignal::decode(const QVariantMap &message)
{
    using A = Action;
    const QVariant data = message.value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QString)
        return std::nullopt;
    const std::optional<QJsonObject> payload = parseObject(data.toString());
    if (!payload)
        return std::nullopt;
    const std::optional<QString> actionName = textField(*payload, kAction);
    const std::optional<A> action = actionName ? actionOf(*actionName) : std::nullopt;
    const std::optional<QString> type = textField(*payload, kType);
    if (!action || !type)
        return std::nullopt;

    CallSignal s;
    s.action = *action;
    s.type = *type;
    s.uuid = core::idText(message.value(kUuid));
    s.peer.userId = core::idText(message.value(kUserId));
    s.peer.name = core::idText(message.value(QStringLiteral("name")));
    s.peer.avatar = core::idText(message.value(QStringLiteral("avatar")));
    s.sender = core::idText(message.value(kSendUserId));
    s.device = core::idText(message.value(kClientMd5));

    switch (s.action) {
    case A::calling:
        // A new call names its caller, its device, its kind and its token.
        if (s.sender.isEmpty() || s.type.isEmpty() || s.uuid.isEmpty() || !message.contains(kClientMd5))
            return std::nullopt;
        break;
    case A::ask:
    case A::answer: {
        const std::optional<QString> token = textField(*payload, kToken);
        if (!token || token->isEmpty())
            return std::nullopt;
        s.token = *token;
        break;
    }
    case A::reply: {
        // A reply without its answer is no refusal.
        const QJsonValue accept = payload->value(QStringLiteral("accept"));
        if (!accept.isBool() && !accept.isDouble())
            return std::nullopt;
        s.accept = core::isTrue(accept.toVariant());
        break;
    }
    case A::offer: {
        const bool invite = s.type == QLatin1String("invite");
        if (!invite && s.type != QLatin1String("answer"))
            return std::nullopt;
        s.description = CallInput::description(payload->value(QStringLiteral("offer")).toVariant(),
                                               invite ? QStringLiteral("offer") : QStringLiteral("answer"));
        if (!s.description)
            return std::nullopt;
        break;
    }
    case A::candidate:
        if (s.type != QLatin1String("local") && s.type != QLatin1String("peer"))
            return std::nullopt;
        s.candidate = CallInput::candidate(payload->value(QStringLiteral("candidate")).toVariant());
        if (!s.candidate)
            return std::nullopt;
        break;
    case A::hangUp:
    case A::cancel:
        break;
    }
    return s;
}

void CallSignals::callWakeup(QVariantMap message)
{
    // Calls are one-to-one: a signal that names a group is nobody's call.
    if (!core::idText(message.value(kGroupId)).isEmpty())
        return;
    if (core::idText(message.value(kAction)) == QLatin1String("cancel_call")) {
        VymCall *engine = VymCall::getInstance();
        // Only a ring, an ask or a call on this device can have been handled elsewhere.
        if (engine->callStatus() != CallStatus::idle || VideoCaller::isCalling() || VideoCaller::isAsking())
            core::logged(engine->stop(), lcCalls(), "handled on another device");
        return;
    }
    try {
        // The sender's card is kept, and names the peer (calls are one-to-one).
        const Message sent = Message::fromJson(message);
        ImMessageAction::saveSender(sent);
        if (sent.hasSender) {
            message.insert(QStringLiteral("name"), sent.senderName);
            message.insert(QStringLiteral("avatar"), sent.senderAvatar);
        }
        const std::optional<CallSignal> signal = CallSignal::decode(message);
        if (!signal) {
            qCInfo(lcCalls) << "a malformed call signal was dropped";
            return;
        }
        handle(*signal);
    } catch (const std::exception &) {
        // A malformed signal changes nothing more.
    }
}

void CallSignals::handle(const CallSignal &signal)
{
    using A = CallSignal::Action;
    VymCall *engine = VymCall::getInstance();
    const CallPeer &peer = signal.peer;
    qCInfo(lcCalls).noquote() << "call signal" << signal.uuid;

    switch (signal.action) {
    case A::calling: {
        const bool busy =
            engine->callStatus() != CallStatus::idle || VideoCaller::isCalling() || VideoCaller::isAsking();
        if (busy) {
            if (VideoCaller::isMyChat(peer.userId))
                return;
            qCInfo(lcCalls).noquote() << "busy:" << int(engine->callStatus()) << VideoCaller::isCalling()
                                      << VideoCaller::isAsking();
            core::logged(cancelCall(peer.userId, QStringLiteral("busy")), lcCalls(), "busy cancel");
            core::logged(saveCallRecord(peer, QStringLiteral("busy"), false, signal.isVideo()), lcCalls(),
                         "call record");
            return;
        }
        VideoCaller::startAsking(signal.uuid, signal.sender);
        core::logged(callAskOrAnswer(signal.sender, signal.device, signal.type), lcCalls(), "ask");
        return;
    }
    case A::ask:
        if (!VideoCaller::isMyToken(signal.token))
            return;
        if (engine->isSender()
            && (engine->callStatus() == CallStatus::calling || engine->callStatus() == CallStatus::waiting)) {
            engine->setWaiting();
            core::logged(callAskOrAnswer(signal.sender, signal.device, signal.type, true), lcCalls(), "answer");
        }
        return;
    case A::answer:
        // Only the user this device asked, with the token it asked about.
        if (!VideoCaller::isMyToken(signal.token) || VideoCaller::isCalling()
            || !VideoCaller::isAskingUser(signal.sender))
            return;
        core::logged(VideoCaller::showCalling(signal.isVideo(), peer, signal.device), lcCalls(), "ring");
        return;
    default:
        break;
    }

    // The rest only from the peer of this call, and once the peer's device is known,
    // only from that device.
    if (!VideoCaller::isMyChat(peer.userId) || !engine->acceptsDevice(signal.device))
        return;
    switch (signal.action) {
    case A::reply:
        core::logged(engine->onAnswer(signal.accept, signal.device), lcCalls(), "reply");
        break;
    case A::offer:
        core::logged(engine->onOffer(*signal.description, signal.device), lcCalls(), "offer");
        break;
    case A::candidate:
        core::logged(engine->onCandidate(*signal.candidate, signal.fromPeerSending(), signal.device), lcCalls(),
                     "candidate");
        break;
    case A::hangUp:
        core::logged(engine->onHangUp(), lcCalls(), "hang-up");
        break;
    case A::cancel:
        if (VideoCaller::isCalling())
            VideoCaller::exitCalling();
        else
            core::logged(engine->hangUp(signal.type), lcCalls(), "cancel");
        break;
    default:
        break;
    }
}

QCoro::Task<> CallSignals::saveCallRecord(CallPeer peer, QString reason, bool isSender, bool isVideo, bool isSuccess,
                                          int seconds)
{
    try {
        // A record belongs to the session whose call it ends.
        const Session::Guard guard;
        co_await ImDb::open();
        guard.check();
        const QVariantMap record = recordOf(peer.userId, isVideo, isSender, isSender ? QString() : peer.userId,
                                            CallSignals::recordData(reason, seconds));
        const int status = isSender || isSuccess ? int(MessageStatus::read) : int(MessageStatus::unread);
        const Message message = Message::fromJson(record);
        const QVariantMap chatMap = chatOf(peer);
        const std::optional<Conversation> chat = Conversation::named(chatMap);
        co_await ImMessageAction::createMessage(message, chat, status);
        if (!guard.alive())
            co_return;
        ChatLogic::setInfo(ChatFacts::fromJson(chatMap));
        core::logged(ChatLogic::queryLastMessage(*chat), lcCalls(), "refreshing the chat");
    } catch (const std::exception &e) {
        qCWarning(lcCalls).noquote() << "storing a call record failed:" << e.what();
    } catch (...) {
    }
}

QCoro::Task<> CallSignals::sendCallFailMsg(CallPeer peer, QString reason, bool isVideo)
{
    try {
        QVariantMap record = recordOf(peer.userId, isVideo, true, QString(), CallSignals::recordData(reason, 0));
        record.remove(kSendUserId);
        const QVariantMap chat = chatOf(peer);
        const Session::Guard guard;
        const Message stored = Message::fromJson(record);
        const std::optional<Conversation> target = Conversation::named(chat);
        co_await ImMessageAction::send(stored, target);
        if (!guard.alive())
            co_return;
        ChatLogic::setInfo(ChatFacts::fromJson(chat));
        co_await ChatLogic::queryLastMessage(*target);
    } catch (const std::exception &e) {
        qCWarning(lcCalls).noquote() << "sending a call record failed:" << e.what();
    } catch (...) {
    }
}
