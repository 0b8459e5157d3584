#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The call's states, shared by the engine, the coordinator and the views.
namespace CallEnums {
Q_NAMESPACE
QML_NAMED_ELEMENT(CallEnums)

enum class CallStatus { idle, calling, waiting, connecting, connected };
Q_ENUM_NS(CallStatus)

enum class ConnectState { ready, open, connecting, connected, closed, fail };
Q_ENUM_NS(ConnectState)

// The name of the value is the end reason written into the call record.
enum class CancelType { cancel, failed, refuse, stop, timeout };
Q_ENUM_NS(CancelType)

QString name(CancelType type);

} // namespace CallEnums

using CallEnums::CallStatus;
using CallEnums::CancelType;
using CallEnums::ConnectState;

class ChatUser;
class Conversation;

// Whom a call is with: the views read it by the stored names ("user_id", "name", ...).
// Calls are one-to-one, so a group id only ever marks a chat no call belongs to.
class CallPeer
{
    Q_GADGET
    QML_VALUE_TYPE(callPeer)
    Q_PROPERTY(QString user_id MEMBER userId)
    Q_PROPERTY(QString group_id MEMBER groupId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString avatar MEMBER avatar)

public:
    QString userId;
    QString groupId;
    QString name;
    QString avatar;

    // No call, or a ring that has gone.
    bool isEmpty() const { return userId.isEmpty() && groupId.isEmpty() && name.isEmpty() && avatar.isEmpty(); }

    static CallPeer of(const ChatUser &user);
    // A chat's peer: its user's name when the chat has one, else the chat's title.
    static CallPeer of(const Conversation &chat);

    bool operator==(const CallPeer &other) const = default;
};

// An SDP description as the signals carry it: {"sdp", "type"}.
struct SessionDescription
{
    QString sdp;
    QString type; // "offer" or "answer"

    QJsonObject toJson() const;
};

// An ICE candidate as the signals carry it: {"candidate", "sdpMid", "sdpMLineIndex"}.
struct IceCandidate
{
    QString candidate;
    QString sdpMid;
    int sdpMLineIndex = 0;

    QJsonObject toJson() const;
};

Q_DECLARE_METATYPE(CallPeer)
Q_DECLARE_METATYPE(SessionDescription)
Q_DECLARE_METATYPE(IceCandidate)

// What a peer sends is checked here before any of it reaches the media engine.
namespace CallInput {

inline constexpr int maxSdpBytes = 64 * 1024;
inline constexpr int maxCandidateBytes = 1024;
inline constexpr int maxMidBytes = 64;
// A call carries audio and at most one video line.
inline constexpr int maxMLines = 8;

// `expectedType` is "offer" for an invite, "answer" for an answer.
std::optional<SessionDescription> description(const QVariant &value, const QString &expectedType);
std::optional<IceCandidate> candidate(const QVariant &value);

} // namespace CallInput
