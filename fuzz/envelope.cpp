// Envelope::open, as the service opens every frame: it opens, or throws one of the two
// errors it names; never anything else, never a crash.
#include "FuzzSupport.h"
#include "Sealed.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::application();
    const QJsonDocument doc = QJsonDocument::fromJson(fuzz::sealedText(fuzz::bytes(data, size)));
    if (!doc.isObject())
        return 0;
    try {
        const QByteArray inner = Envelope::open(doc.object(), fuzz::keys().privatePem);
        (void)QJsonDocument::fromJson(inner);
    } catch (const CryptoError &) {
    } catch (const std::invalid_argument &) {
    }
    return 0;
}
