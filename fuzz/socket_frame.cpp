// The client's reading of a push-channel text: the envelope opened with the user's key
// (or a bare frame taken as it is), the frame read into a SocketMessage, and a chat
// item's ids checked and read into the message and the conversation it names, as the
// engine does before storing it.
#include "FuzzSupport.h"
#include "Sealed.h"

#include "core/LocalStorage.h"
#include "messaging/ChatKey.h"
#include "messaging/ImMessageAction.h"
#include "messaging/ImMessageEngine_p.h"
#include "messaging/SocketMessage.h"
#include "messaging/SocketFrame_p.h"
#include "messaging/db/Records.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        fuzz::application();
        LocalStorage::save(QStringLiteral("public_pem"), QString::fromLatin1(fuzz::keys().publicPem));
        LocalStorage::save(QStringLiteral("private_pem"), QString::fromLatin1(fuzz::keys().privatePem));
        return true;
    }();
    (void)ready;
    const QByteArray text = fuzz::sealedText(fuzz::bytes(data, size));
    QJsonObject frame;
    bool sealed = false;
    try {
        frame = SocketFrame::open(QString::fromUtf8(text), sealed);
    } catch (const std::exception &) {
        return 0;
    }
    const SocketMessage message = SocketMessage::fromJson(frame);
    // What is written back reads as the same frame.
    const QJsonDocument again = QJsonDocument::fromJson(message.toString().toUtf8());
    if (!again.isObject())
        abort();
    const SocketMessage reread = SocketMessage::fromJson(again.object());
    if (reread.flag != message.flag || reread.time != message.time)
        abort();

    QVariantMap item = message.dataMap();
    if (!engine::idsUsable(item))
        return 0;
    engine::fillEmptyIds(item);
    (void)engine::text(item.value(QStringLiteral("data")));
    // Read once into the message and the conversation it names, as the engine stores them.
    const Message received = Message::fromJson(item);
    (void)received.toFrame();
    const Conversation chat = Conversation::named(item);
    (void)Conversation::of(received);
    (void)ChatKey::of(item);
    (void)ChatKey::isGroup(item);
    (void)chat.toNewRow();
    return 0;
}
