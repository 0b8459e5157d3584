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

QJsonValue json(const QVariantMap &map)
{
    return QJsonObject::fromVariantMap(map);
}

std::optional<QVariantMap> parseObject(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object().toVariantMap();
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
                                   {QStringLiteral("offer"), json(description.toMap())},
                                   {kClientMd5, clientMd5}}));
}

QCoro::Task<> CallSignals::sendIceCandidate(QString userId, IceCandidate candidate, QString clientMd5, bool isCall)
{
    const QJsonObject c{{QStringLiteral("candidate"), candidate.candidate},
                        {QStringLiteral("sdpMid"), candidate.sdpMid},
                        {QStringLiteral("sdpMLineIndex"), candidate.sdpMLineIndex}};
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

void CallSignals::callWakeup(QVariantMap message)
{
    // Calls are one-to-one: a signal that names a group is nobody's call.
    if (!core::idText(message.value(kGroupId)).isEmpty())
        return;
    VymCall *engine = VymCall::getInstance();
    if (core::idText(message.value(kAction)) == QLatin1String("cancel_call")) {
        // Only a ring, an ask or a call on this device can have been handled elsewhere.
        if (engine->callStatus() != CallStatus::idle || VideoCaller::isCalling() || VideoCaller::isAsking())
            core::logged(engine->stop(), lcCalls(), "handled on another device");
        return;
    }
    try {
        const Message signal = Message::fromJson(message);
        ImMessageAction::saveSender(signal);
        if (signal.hasSender) {
            message.insert(QStringLiteral("name"), signal.senderName);
            message.insert(QStringLiteral("avatar"), signal.senderAvatar);
        }
        const std::optional<QVariantMap> payload = parseObject(core::idText(message.value(QStringLiteral("data"))));
        if (!payload)
            return;
        const QString uuid = core::idText(message.value(kUuid));
        const QString peerId = core::idText(message.value(kUserId));
        const QString sender = core::idText(message.value(kSendUserId));
        const QString device = core::idText(message.value(kClientMd5));
        const QVariantMap peer{{kUserId, peerId},
                               {QStringLiteral("name"), core::idText(message.value(QStringLiteral("name")))},
                               {QStringLiteral("avatar"), core::idText(message.value(QStringLiteral("avatar")))}};
        qCInfo(lcCalls).noquote() << "call signal" << uuid;
        const QString action = core::idText(payload->value(kAction));
        const QString type = core::idText(payload->value(kType));

        if (action == QLatin1String("calling")) {
            const bool busy = engine->callStatus() != CallStatus::idle || VideoCaller::isCalling()
                              || VideoCaller::isAsking();
            if (busy) {
                if (VideoCaller::isMyChat(peerId))
                    return;
                qCInfo(lcCalls).noquote()
                    << "busy:" << int(engine->callStatus()) << VideoCaller::isCalling() << VideoCaller::isAsking();
                core::logged(cancelCall(peerId, QStringLiteral("busy")), lcCalls(), "busy cancel");
                core::logged(saveCallRecord(peer, QStringLiteral("busy"), false, type == QLatin1String("video")),
                             lcCalls(), "call record");
                return;
            }
            if (sender.isEmpty() || type.isEmpty() || uuid.isEmpty() || !message.contains(kClientMd5))
                return;
            VideoCaller::startAsking(uuid, sender);
            core::logged(callAskOrAnswer(sender, device, type), lcCalls(), "ask");
            return;
        }
        if (action == QLatin1String("ask")) {
            const QString token = core::idText(payload->value(kToken));
            if (token.isEmpty() || !VideoCaller::isMyToken(token))
                return;
            if (engine->isSender()
                && (engine->callStatus() == CallStatus::calling || engine->callStatus() == CallStatus::waiting)) {
                engine->setWaiting();
                core::logged(callAskOrAnswer(sender, device, type, true), lcCalls(), "answer");
            }
            return;
        }
        if (action == QLatin1String("answer")) {
            const QString token = core::idText(payload->value(kToken));
            // Only the user this device asked, with the token it asked about.
            if (token.isEmpty() || !VideoCaller::isMyToken(token) || VideoCaller::isCalling()
                || !VideoCaller::isAskingUser(sender))
                return;
            core::logged(VideoCaller::showCalling(type == QLatin1String("video"), peer, device), lcCalls(), "ring");
            return;
        }

        // The rest only from the peer of this call, and once the peer's device is known,
        // only from that device.
        if (!VideoCaller::isMyChat(peerId) || !engine->acceptsDevice(device))
            return;
        if (action == QLatin1String("reply")) {
            core::logged(engine->onAnswer({{QStringLiteral("accept"), payload->value(QStringLiteral("accept"))},
                                           {kClientMd5, device}}),
                         lcCalls(), "reply");
        } else if (action == QLatin1String("offer")) {
            core::logged(engine->onOffer({{kType, type},
                                          {QStringLiteral("offer"), payload->value(QStringLiteral("offer"))},
                                          {kClientMd5, device}}),
                         lcCalls(), "offer");
        } else if (action == QLatin1String("candidate")) {
            core::logged(engine->onCandidate(
                             {{kType, type},
                              {QStringLiteral("candidate"), payload->value(QStringLiteral("candidate"))},
                              {kClientMd5, device}}),
                         lcCalls(), "candidate");
        } else if (action == QLatin1String("hang_up")) {
            core::logged(engine->onHangUp({}), lcCalls(), "hang-up");
        } else if (action == QLatin1String("cancel")) {
            if (VideoCaller::isCalling())
                VideoCaller::exitCalling();
            else
                core::logged(engine->hangUp(type), lcCalls(), "cancel");
        }
    } catch (const std::exception &) {
        // A malformed signal changes nothing more.
    }
}

QCoro::Task<> CallSignals::saveCallRecord(QVariantMap peer, QString reason, bool isSender, bool isVideo, bool isSuccess,
                                          int seconds)
{
    try {
        // A record belongs to the session whose call it ends.
        const Session::Guard guard;
        co_await ImDb::open();
        guard.check();
        for (const QString &key : {kGroupId, kUserId})
            if (!peer.contains(key) || peer.value(key).isNull())
                peer.insert(key, QString());
        const QString userId = core::idText(peer.value(kUserId));
        const QVariantMap record = recordOf(userId, isVideo, isSender, isSender ? QString() : userId,
                                            CallSignals::recordData(reason, seconds));
        const int status = isSender || isSuccess ? int(MessageStatus::read) : int(MessageStatus::unread);
        const Message message = Message::fromJson(record);
        const std::optional<Conversation> chat = Conversation::named(peer);
        co_await ImMessageAction::createMessage(message, chat, status);
        if (!guard.alive())
            co_return;
        ChatLogic::setInfo(peer);
        core::logged(ChatLogic::queryLastMessage(*chat), lcCalls(), "refreshing the chat");
    } catch (const std::exception &e) {
        qCWarning(lcCalls).noquote() << "storing a call record failed:" << e.what();
    } catch (...) {
    }
}

QCoro::Task<> CallSignals::sendCallFailMsg(QVariantMap peer, QString userId, QString reason, bool isVideo)
{
    try {
        QVariantMap record = recordOf(userId, isVideo, true, QString(), CallSignals::recordData(reason, 0));
        record.remove(kSendUserId);
        const Session::Guard guard;
        const Message stored = Message::fromJson(record);
        const std::optional<Conversation> chat = Conversation::named(peer);
        co_await ImMessageAction::send(stored, chat);
        if (!guard.alive())
            co_return;
        ChatLogic::setInfo(peer);
        co_await ChatLogic::queryLastMessage(*chat);
    } catch (const std::exception &e) {
        qCWarning(lcCalls).noquote() << "sending a call record failed:" << e.what();
    } catch (...) {
    }
}
