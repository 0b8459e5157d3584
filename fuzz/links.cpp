// A message text as the views read it: the links found in it, and its folding to a few
// lines. The runs found give back the text exactly; a fold and a cut are prefixes of it
// that never end inside a surrogate pair.
#include "FuzzSupport.h"

#include "core/MyUrlLinkifier.h"
#include "shell/TextFolder.h"

#include <QFont>
#include <QGuiApplication>

namespace {

void checkPrefix(const QString &prefix, const QString &text)
{
    if (!text.startsWith(prefix))
        abort();
    if (!prefix.isEmpty() && prefix.size() < text.size() && prefix.back().isHighSurrogate())
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::application<QGuiApplication>();
    if (size < 1)
        return 0;
    const QString text = QString::fromUtf8(fuzz::bytes(data + 1, size - 1));

    QString joined;
    for (const LinkifyElement &e : MyUrlLinkifier::parseText(text)) {
        if (e.type == LinkifyElement::Type::Link) {
            if (e.url.isEmpty() || e.source.isEmpty())
                abort();
            joined += e.source;
        } else {
            joined += e.text;
        }
    }
    if (joined != text)
        abort();

    const int units = data[0] % 64;
    checkPrefix(TextFolder::graphemePrefix(text, units), text);
    checkPrefix(TextFolder::dropLastGrapheme(text), text);
    // Folding lays the text out once per grapheme it drops: a long word that cannot
    // wrap costs a layout per character (300 took seconds here). Kept short so the
    // other checks get the time.
    if (text.size() <= 120) {
        static const QFont font;
        const QVariantMap fold = TextFolder::fold(text, font, 40 + 8 * (data[0] % 32), 1 + data[0] % 4,
                                                  QStringLiteral(" Expand"));
        if (fold.value(QStringLiteral("overflows")).toBool()) {
            QString folded = fold.value(QStringLiteral("folded")).toString();
            if (!folded.endsWith(QLatin1String("...")))
                abort();
            folded.chop(3);
            checkPrefix(folded, text);
        }
    }
    return 0;
}
