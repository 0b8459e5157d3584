// A message text as the views read it: the links found in it, and its folding to a few
// lines. The runs found give back the text exactly; a fold and a cut are prefixes of it
// that never end inside a surrogate pair, and a fold is the longest that fits: one
// grapheme more and it would not.
#include "FuzzSupport.h"

#include "core/MyUrlLinkifier.h"
#include "shell/TextFolder.h"

#include <QFont>
#include <QGuiApplication>
#include <QTextBoundaryFinder>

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
    static const QFont font;
    const qreal width = 40 + 8 * (data[0] % 32);
    const int maxLines = 1 + data[0] % 4;
    const QString suffix = QStringLiteral(" Expand");
    const TextFold fold = TextFolder::fold(text, font, width, maxLines, suffix);
    if (fold.overflows) {
        QString folded = fold.folded;
        if (!folded.endsWith(QLatin1String("...")))
            abort();
        folded.chop(3);
        checkPrefix(folded, text);
        // The cut fits, and one grapheme more would not (unless nothing fits at all).
        if (!folded.isEmpty() && TextFolder::lineCount(folded + suffix, font, width) > maxLines)
            abort();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.setPosition(folded.size());
        const qsizetype next = finder.toNextBoundary();
        if (next > 0 && TextFolder::lineCount(text.left(next) + suffix, font, width) <= maxLines)
            abort();
    } else if (fold.folded != text) {
        abort();
    }
    return 0;
}
