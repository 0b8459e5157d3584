#pragma once

#include <QString>

#include <optional>

// What a peer's description and candidates must pass before webrtcbin sees them. In
// the media library (whose engine needs a pipeline), callable on their own for the
// fuzz targets.
namespace media {

// The description reads as SDP, and every live media line is DTLS-SRTP with a
// certificate fingerprint; else false with the reason.
bool checkRemoteDescription(const QString &sdp, QString &error);
// The candidate as webrtcbin takes it ("a=" and blanks cut), empty for the end of the
// candidates; nullopt with the reason when it is malformed or has no line index.
std::optional<QString> remoteCandidate(const QString &text, int mline, QString &error);

} // namespace media
