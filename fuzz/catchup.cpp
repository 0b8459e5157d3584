// The offline catch-up: the service's reply opened with the user's key, and its list
// sorted into the rows that store it. Every row has its columns; nothing is keyed by an
// id that fails the checks.
#include "FuzzSupport.h"
#include "Sealed.h"

#include "core/LocalStorage.h"
#include "core/api/ApiTypes.h"
#include "messaging/ImMessageEngine_p.h"

#include <QJsonArray>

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
    const QJsonDocument outer = QJsonDocument::fromJson(fuzz::sealedText(fuzz::bytes(data, size)));
    if (!outer.isObject())
        return 0;
    QVariantList items;
    try {
        api::Reply reply;
        reply.data = outer.object().toVariantMap();
        items = engine::openCatchUpReply(reply);
    } catch (const std::exception &) {
        return 0;
    }
    const engine::CatchUpBatch b = engine::buildCatchUp(items);
    // uuid, user, group, quote, sender, content, type, action, status, time, created.
    for (const QVariantList &row : b.messages)
        if (row.size() != 11 || row[0].toString().isEmpty() || row[0].toString().size() > engine::kMaxIdLength)
            abort();
    for (const QVariantList &row : b.newChats)
        if (row.size() != 10 || row[0].toString().isEmpty())
            abort();
    if (b.messages.size() > items.size() || b.newChats.size() > items.size())
        abort();
    return 0;
}
