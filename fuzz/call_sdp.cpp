// A peer's session description or ICE candidate on its way to webrtcbin: the call's own
// checks, then the media library's (SDP read by GStreamer, DTLS-SRTP on every live line,
// the candidate's form). Whatever passes the first reaches the second; a candidate that
// gets through is one attribute line.
//   byte 0: bit 0 a candidate (else a description), bit 1 an offer (else an answer),
//           the bits above the candidate's m-line index; the rest is the text.
#include "FuzzSupport.h"

#include "calls/CallTypes.h"
#include "media/PeerInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::application();
    if (size < 1)
        return 0;
    const QString text = QString::fromUtf8(fuzz::bytes(data + 1, size - 1));
    QString error;
    if (data[0] & 1) {
        const QVariantMap signal{{QStringLiteral("candidate"), text},
                                 {QStringLiteral("sdpMid"), QStringLiteral("0")},
                                 {QStringLiteral("sdpMLineIndex"), int(data[0] >> 2) % 10}};
        const std::optional<IceCandidate> c = CallInput::candidate(signal);
        if (!c)
            return 0;
        const std::optional<QString> line = media::remoteCandidate(c->candidate, c->sdpMLineIndex, error);
        if (!line) {
            if (error.isEmpty())
                abort();
            return 0;
        }
        for (const QChar ch : *line)
            if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n') || ch.unicode() == 0)
                abort();
        if (!line->isEmpty() && !line->startsWith(QLatin1String("candidate:")))
            abort();
        return 0;
    }
    const QString type = (data[0] & 2) ? QStringLiteral("offer") : QStringLiteral("answer");
    const std::optional<SessionDescription> d =
        CallInput::description(QVariantMap{{QStringLiteral("sdp"), text}, {QStringLiteral("type"), type}}, type);
    if (!d)
        return 0;
    if (d->sdp != text || d->type != type)
        abort();
    if (!media::checkRemoteDescription(d->sdp, error) && error.isEmpty())
        abort();
    return 0;
}
