/*
 * Turns text into QR modules, modules into a picture, and a picture back into texts. The symbol
 * work itself is done by the media backend, which is looked up on each call, so a missing one
 * gives an error or an empty list. Texts that are read also go through the WiFi parser, which is
 * plain string work and needs no backend.
 */
#include "account/qr/QrCodec.h"

#include "core/MediaBackend.h"

namespace {

// Compares without regard to case and by prefix for WPA, so "wpa2" gives Wpa; "nopass" and unknown
// types end as None.
WifiDetails::Encryption encryptionOf(const QString &type)
{
    const QString t = type.toUpper();
    if (t == QLatin1String("WEP"))
        return WifiDetails::Wep;
    if (t.startsWith(QLatin1String("WPA")) || t == QLatin1String("SAE"))
        return WifiDetails::Wpa;
    return WifiDetails::None;
}

} // namespace

namespace QrCodec {

QrMatrix encode(const QString &text)
{
    QrMatrix out;
    media::Backend *backend = media::backend();
    if (!backend) {
        out.error = QStringLiteral("no media library");
        return out;
    }
    out.size = backend->encodeQr(text, out.dark, out.error);
    if (!out.isValid())
        out.dark.clear();
    return out;
}

QImage render(const QrMatrix &matrix, int modulePixels, int margin)
{
    if (!matrix.isValid() || modulePixels <= 0)
        return {};
    // The margin counts on both sides: 21 modules with margin 2 at 4 pixels give (21 + 4) * 4 =
    // 100 pixels, and module (0, 0) covers pixels 8 to 11.
    const int side = (matrix.size + 2 * margin) * modulePixels;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < matrix.size; ++y) {
        for (int x = 0; x < matrix.size; ++x) {
            if (!matrix.at(x, y))
                continue;
            for (int dy = 0; dy < modulePixels; ++dy) {
                uchar *line = image.scanLine((y + margin) * modulePixels + dy);
                std::fill_n(line + (x + margin) * modulePixels, modulePixels, uchar(0));
            }
        }
    }
    return image;
}

QList<ScannedCode> read(const QImage &image)
{
    QList<ScannedCode> out;
    media::Backend *backend = media::backend();
    if (image.isNull() || !backend)
        return out;
    for (const QString &text : backend->readQr(image))
        out << ScannedCode{text, parseWifi(text)};
    return out;
}

std::optional<WifiDetails> parseWifi(const QString &text)
{
    if (!text.startsWith(QLatin1String("WIFI:"), Qt::CaseInsensitive))
        return std::nullopt;
    WifiDetails wifi;
    QString key, value;
    bool inValue = false;
    // Stores the finished field and resets the state for the next one. Unknown keys are dropped,
    // and a repeated key overwrites the earlier value.
    const auto take = [&] {
        const QString k = key.trimmed().toUpper();
        if (k == QLatin1String("S"))
            wifi.ssid = value;
        else if (k == QLatin1String("P"))
            wifi.password = value;
        else if (k == QLatin1String("T"))
            wifi.encryption = encryptionOf(value);
        else if (k == QLatin1String("H"))
            wifi.hidden = value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        key.clear();
        value.clear();
        inValue = false;
    };
    // Starts after the 5 characters of "WIFI:". For "S:a\;b;" the key is "S", the escaped ";"
    // joins the value, and the last ";" stores "a;b". A colon inside a value is kept, as is a
    // backslash that ends the text.
    for (qsizetype i = 5; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            (inValue ? value : key) += text.at(++i);
        } else if (!inValue && c == QLatin1Char(':')) {
            inValue = true;
        } else if (c == QLatin1Char(';')) {
            if (inValue || !key.isEmpty())
                take();
        } else {
            (inValue ? value : key) += c;
        }
    }
    // The last field counts even when its closing ";" is missing.
    if (inValue)
        take();
    return wifi;
}

} // namespace QrCodec
