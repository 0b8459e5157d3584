#pragma once

#include "calls/CallTypes.h"

#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <optional>

// One received call signal, decoded once from its message: the envelope's ids and the
// payload's fields for its action. A signal whose action needs a field it lacks, or has
// it of the wrong type, is not a signal at all (decode gives nothing).
struct CallSignal
{
    enum class Action { calling, ask, answer, reply, offer, candidate, hangUp, cancel };

    Action action = Action::hangUp;
    QString uuid;     // the message's; a "calling"'s is its call token
    CallPeer peer;    // the chat's user, with the name and picture the message carries
    QString sender;   // "send_user_id"
    QString device;   // "client_md5"
    // "audio"/"video" (calling, ask, answer), "local"/"peer" (candidate), a reason (cancel).
    QString type;
    QString token;    // ask, answer
    bool accept = false; // reply
    std::optional<SessionDescription> description; // offer: "offer" for an invite, else "answer"
    std::optional<IceCandidate> candidate;

    bool isVideo() const { return type == QLatin1String("video"); }
    // The offer is the peer's invite (not its answer to this side's).
    bool isInvite() const { return description && description->type == QLatin1String("offer"); }
    // The candidate is of the peer's sending connection.
    bool fromPeerSending() const { return type == QLatin1String("local"); }

    // A message of type "call" as the engine formatted it (formatData).
    static std::optional<CallSignal> decode(const QVariantMap &message);
};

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
    static void handle(const CallSignal &signal);

    // Stores a record in the peer's chat (read when `isSender` or `isSuccess`).
    static QCoro::Task<> saveCallRecord(CallPeer peer, QString reason, bool isSender, bool isVideo,
                                        bool isSuccess = false, int seconds = 0);
    // Sends a record to the peer as a chat message, so both sides store it.
    static QCoro::Task<> sendCallFailMsg(CallPeer peer, QString reason, bool isVideo);

    // The payload of a record: {"type": reason, "seconds": n}, in that order.
    static QString recordData(const QString &reason, int seconds);
};

// Joins the call code to the message engine and the banner; once, from the wiring.
namespace Calls {
void install();
void registerPages();
} // namespace Calls
