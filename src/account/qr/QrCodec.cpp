#include "QrCodec.h"

#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <exception>

namespace {

// The writer's error correction levels run 0 to 8; 4 is level M.
constexpr int kEccLevelM = 4;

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
    try {
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
        // Without UTF-8 the writer throws on anything beyond Latin-1.
        writer.setEncoding(ZXing::CharacterSet::UTF8).setEccLevel(kEccLevelM).setMargin(0);
        const ZXing::BitMatrix bits = writer.encode(text.toStdString(), 0, 0);
        if (bits.width() <= 0 || bits.width() != bits.height()) {
            out.error = QStringLiteral("the writer gave no square symbol");
            return out;
        }
        out.size = bits.width();
        out.dark.resize(out.size * out.size);
        for (int y = 0; y < out.size; ++y) {
            for (int x = 0; x < out.size; ++x)
                out.dark[y * out.size + x] = bits.get(x, y);
        }
    } catch (const std::exception &e) {
        out = {};
        out.error = QString::fromUtf8(e.what());
    } catch (...) {
        out = {};
        out.error = QStringLiteral("unknown failure");
    }
    return out;
}

QImage render(const QrMatrix &matrix, int modulePixels, int margin)
{
    if (!matrix.isValid() || modulePixels <= 0)
        return {};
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
    if (image.isNull())
        return out;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    try {
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode).setTryHarder(true).setTryRotate(true);
        const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                    int(grey.bytesPerLine()));
        for (const ZXing::Result &r : ZXing::ReadBarcodes(view, hints)) {
            if (!r.isValid())
                continue;
            ScannedCode code;
            code.text = QString::fromStdString(r.text());
            code.wifi = parseWifi(code.text);
            out << code;
        }
    } catch (const std::exception &) {
        // An unreadable picture holds no codes.
    }
    return out;
}

std::optional<WifiDetails> parseWifi(const QString &text)
{
    if (!text.startsWith(QLatin1String("WIFI:"), Qt::CaseInsensitive))
        return std::nullopt;
    WifiDetails wifi;
    QString key, value;
    bool inValue = false;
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
    if (inValue)
        take();
    return wifi;
}

} // namespace QrCodec
