/*
 * Converts call data to the forms that signals, records and views use, and checks what a peer
 * sent. Peers come from a user or a chat, and descriptions and candidates are written out as JSON.
 * In the other direction the two CallInput functions take a loose QVariant and return a checked
 * struct or nothing. No state is kept between calls.
 */
#include "calls/CallTypes.h"

#include "messaging/db/Records.h"

#include <QMetaEnum>

// The key is looked up by reflection: CancelType::refuse gives "refuse", so renaming an enumerator
// changes the text in new records.
QString CallEnums::name(CancelType type)
{
    return QString::fromLatin1(QMetaEnum::fromType<CancelType>().valueToKey(int(type)));
}

CallPeer CallPeer::of(const ChatUser &user)
{
    return {user.userId, QString(), user.name, user.avatar};
}

CallPeer CallPeer::of(const Conversation &chat)
{
    return {chat->userId, chat->groupId, chat->name.isEmpty() ? chat->title : chat->name, chat->avatar};
}

QJsonObject SessionDescription::toJson() const
{
    return {{QStringLiteral("sdp"), sdp}, {QStringLiteral("type"), type}};
}

QJsonObject IceCandidate::toJson() const
{
    return {{QStringLiteral("candidate"), candidate},
            {QStringLiteral("sdpMid"), sdpMid},
            {QStringLiteral("sdpMLineIndex"), sdpMLineIndex}};
}

namespace {

// Tests the stored type, since toString() would also turn a number such as 5 into "5".
bool isText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}

bool hasControlBreaks(const QString &s)
{
    for (const QChar c : s)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0))
            return true;
    return false;
}

// Counts the lines that begin with "m=": "v=0\nm=audio\nm=video" gives 2. One at the very start
// has no newline before it, so it is counted apart.
int mLineCount(const QString &sdp)
{
    int n = sdp.startsWith(QLatin1String("m=")) ? 1 : 0;
    n += sdp.count(QLatin1String("\nm="));
    return n;
}

} // namespace

std::optional<SessionDescription> CallInput::description(const QVariant &value, const QString &expectedType)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap m = value.toMap();
    const QVariant sdp = m.value(QStringLiteral("sdp"));
    const QVariant type = m.value(QStringLiteral("type"));
    if (!isText(sdp) || !isText(type) || type.toString() != expectedType)
        return std::nullopt;
    const QString text = sdp.toString();
    // The limit is in UTF-8 bytes, not QChars: 65536 bytes pass, 65537 do not.
    if (text.isEmpty() || text.toUtf8().size() > maxSdpBytes || text.contains(QChar(0))
        || !text.startsWith(QLatin1String("v=0")))
        return std::nullopt;
    const int lines = mLineCount(text);
    if (lines < 1 || lines > maxMLines)
        return std::nullopt;
    return SessionDescription{text, type.toString()};
}

std::optional<IceCandidate> CallInput::candidate(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap m = value.toMap();
    const QVariant line = m.value(QStringLiteral("candidate"));
    const QVariant mid = m.value(QStringLiteral("sdpMid"));
    const QVariant index = m.value(QStringLiteral("sdpMLineIndex"));
    // A null or missing mid is accepted and becomes the empty text; one of another type refuses
    // the candidate.
    if (!isText(line) || !(isText(mid) || mid.isNull() || !mid.isValid()))
        return std::nullopt;
    const QString l = line.toString();
    // One candidate attribute: a second line would reach the media engine as SDP.
    if (!l.startsWith(QLatin1String("candidate:")) || l.toUtf8().size() > maxCandidateBytes || hasControlBreaks(l))
        return std::nullopt;
    const QString midText = mid.toString();
    if (midText.toUtf8().size() > maxMidBytes || hasControlBreaks(midText))
        return std::nullopt;
    // A JSON number: whole, and one of the call's few media lines.
    bool ok = false;
    const double d = index.toDouble(&ok);
    const int t = index.typeId();
    const bool numeric = t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Double
                         || t == QMetaType::UInt || t == QMetaType::ULongLong;
    if (!numeric || !ok || d != double(qint64(d)) || d < 0 || d >= maxMLines)
        return std::nullopt;
    return IceCandidate{l, midText, int(d)};
}
