#pragma once

#include <QJsonObject>
#include <QString>

namespace SocketFrame {

// The frame of an incoming push-channel text: the opened envelope (sealed set), or the
// object itself when it carries no key and IV. Throws std::exception when the text or the
// inner frame is not a JSON object, or the envelope does not open.
QJsonObject open(const QString &text, bool &sealed);

} // namespace SocketFrame
