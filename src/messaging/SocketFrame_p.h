#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace SocketFrame {

// The frame of an incoming push-channel text: the opened envelope (sealed set), or the
// object itself when it carries no key and IV. Throws std::exception when the text or the
// inner frame is not a JSON object, or the envelope does not open.
QJsonObject open(const QString &text, bool &sealed);
// The inner text of a sealed envelope ("key" and "iv" sealed for this client, "encrypted"
// under them): a push-channel frame or the offline reply. Nothing when the object carries
// no key and IV or they do not open.
std::optional<QString> openSealed(const QJsonObject &envelope);

} // namespace SocketFrame
