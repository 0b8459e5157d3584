#pragma once

#include "calls/CallTypes.h"

#include <QString>
#include <QVariantMap>

#include <QCoroTask>

// The call part of the message engine: the builders of the call signals (messages of
// type "call" that are never stored), the dispatcher of received ones and the writers
// of call records (messages of type "video_call" or "voice_call").
// Neither a signal nor its payload is ever logged: descriptions and candidates carry
// the connection's credentials.
class CallSignals
{
public:
    // "calling" with a new call token as the message uuid.
    static QCoro::Task<> call(QString userId, QString type);
    static QCoro::Task<> callReply(QString userId, bool accept);
    static QCoro::Task<> callAskOrAnswer(QString userId, QString clientMd5, QString type, bool isAnswer = false);
    static QCoro::Task<> sendOffer(QString userId, SessionDescription description, QString clientMd5,
                                   bool isAnswer = false);
    static QCoro::Task<> sendIceCandidate(QString userId, IceCandidate candidate, QString clientMd5,
                                          bool isCall = true);
    static QCoro::Task<> cancelCall(QString userId, QString type = QStringLiteral("cancel"));
    static QCoro::Task<> hangUp(QString userId);

    // One received message of type "call"; never fails.
    static void callWakeup(QVariantMap message);

    // Stores a record in the peer's chat (read when `isSender` or `isSuccess`).
    static QCoro::Task<> saveCallRecord(QVariantMap peer, QString reason, bool isSender, bool isVideo,
                                        bool isSuccess = false, int seconds = 0);
    // Sends a record to the peer as a chat message, so both sides store it.
    static QCoro::Task<> sendCallFailMsg(QVariantMap peer, QString userId, QString reason, bool isVideo);

    // The payload of a record: {"type": reason, "seconds": n}, in that order.
    static QString recordData(const QString &reason, int seconds);
};

// Joins the call code to the message engine and the banner; once, from the wiring.
namespace Calls {
void install();
void registerPages();
} // namespace Calls
