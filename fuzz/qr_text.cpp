// The text of a scanned "WIFI:" code: a network or nothing, its fields unescaped.
#include "FuzzSupport.h"

#include "account/qr/QrCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::application();
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const std::optional<WifiDetails> wifi = QrCodec::parseWifi(text);
    if (wifi && !text.startsWith(QLatin1String("WIFI:"), Qt::CaseInsensitive))
        abort();
    if (wifi && wifi->ssid.size() > text.size())
        abort();
    return 0;
}
