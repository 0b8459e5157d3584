/*
 * Decides which picture sources may be loaded and turns them into URLs; a refused source gives an
 * empty URL.
 */
#include "shell/ImageSource_p.h"

#include "core/Global.h"

QUrl safeImageUrl(const QString &source)
{
    if (source.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        const QUrl url(source, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            && !url.host().isEmpty())
            return url;
        return {};
    }
    if (!source.startsWith(QLatin1String("assets/")))
        return {};
    // On Windows a backslash separates folders and a colon names a drive or stream, so neither may
    // reach the file path.
    if (source.contains(QLatin1Char('\\')) || source.contains(QLatin1Char(':')) || source.contains(QChar(0)))
        return {};
    const QStringList parts = source.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        // Empty parts refuse doubled and trailing slashes too: "assets/" splits into "assets" and
        // "".
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return {};
    }
    return QUrl::fromLocalFile(Global::assetPath(source));
}

QUrl ImageSource::url(const QString &source) const
{
    return safeImageUrl(source);
}
