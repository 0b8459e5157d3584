#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QVector>

#include <optional>

// A network offered by a "WIFI:" code.
struct WifiDetails
{
    enum Encryption { None, Wep, Wpa };

    QString ssid;
    std::optional<QString> password; // absent when the code names none
    Encryption encryption = None;
    bool hidden = false;
};

// One code found in a picture: its text (empty when it carries none) and, for a WiFi
// code, the network it names.
struct ScannedCode
{
    QString text;
    std::optional<WifiDetails> wifi;

    bool hasText() const { return !text.isEmpty(); }
};

// The modules of one QR symbol, without quiet zone; or why there is none.
struct QrMatrix
{
    int size = 0; // modules per side; 0 when the text could not be encoded
    QVector<bool> dark;
    QString error; // the writer's reason, for the console; never shown as it stands

    bool isValid() const { return size > 0; }
    bool at(int x, int y) const { return dark[y * size + x]; }
};

// Writing and reading QR symbols. Nothing here throws: the writer refuses text it
// cannot encode (too long, or empty) with an error instead.
namespace QrCodec {

// UTF-8, error correction level M (a centred avatar covers part of the symbol).
QrMatrix encode(const QString &text);
// The symbol on white with a quiet zone of `margin` modules, each `modulePixels` wide.
QImage render(const QrMatrix &matrix, int modulePixels, int margin = 2);
// Every QR code in the picture, in the order the reader found them.
QList<ScannedCode> read(const QImage &image);
// A "WIFI:S:<name>;T:<WPA|WEP|nopass>;P:<password>;H:<true|false>;;" text, with "\"
// escaping the characters \ ; , : and "; nothing for any other text.
std::optional<WifiDetails> parseWifi(const QString &text);

} // namespace QrCodec
