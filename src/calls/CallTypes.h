#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>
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

// An SDP description as the signals carry it: {"sdp", "type"}.
struct SessionDescription
{
    QString sdp;
    QString type; // "offer" or "answer"

    QVariantMap toMap() const;
};

// An ICE candidate as the signals carry it: {"candidate", "sdpMid", "sdpMLineIndex"}.
struct IceCandidate
{
    QString candidate;
    QString sdpMid;
    int sdpMLineIndex = 0;

    QVariantMap toMap() const;
};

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
