/*
 * Decides what a file reference in a message may turn into: a web address, a local path or
 * nothing. A reference passes a chain of tests, and an empty string means that it must not be
 * used. The network tests look at the text alone, while the cache test is left to the engine.
 * Voice files get a storage path derived from their address, subject to the same cache test.
 */
#include "messaging/MessageFiles.h"

#include "messaging/ImMessageEngine_p.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

bool MessageFiles::isWebAddress(const QString &value)
{
    const QString lower = value.trimmed().toLower();
    return lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"));
}

bool MessageFiles::isNetworkPath(const QString &value)
{
    QString v = value.trimmed();
    if (v.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(v);
        if (!url.host().isEmpty())
            return true;
        v = url.path();
    }
    return v.startsWith(QLatin1String("\\\\")) || v.startsWith(QLatin1String("//"))
           || v.startsWith(QLatin1String("/\\")) || v.startsWith(QLatin1String("\\/"));
}

bool MessageFiles::isInCache(const QString &path)
{
    return engine::insideCache(path);
}

QString MessageFiles::usableFile(const Message &message, const QString &file)
{
    return usableFile(file, message.isReceived());
}

QString MessageFiles::usableFile(const QString &file, bool received)
{
    if (file.isEmpty())
        return {};
    if (isWebAddress(file))
        return file.trimmed();
    if (isNetworkPath(file))
        return {};
    const QString local = engine::localPathOf(file);
    // The network test runs on the converted path too, since that is the form handed back.
    if (local.isEmpty() || isNetworkPath(local))
        return {};
    if (received && !isInCache(local))
        return {};
    return local;
}

QString MessageFiles::voicePathFor(const QString &address)
{
    const QString path = QUrl(address).path();
    QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    last = last.mid(last.lastIndexOf(QLatin1Char('\\')) + 1);
    const int dot = int(last.lastIndexOf(QLatin1Char('.')));
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    const QString ext = dot >= 0 && plain.match(last.mid(dot + 1)).hasMatch() ? last.mid(dot + 1) : QString();
    const QString folder = QDir(engine::cacheFolder()).filePath(QStringLiteral("Voice"));
    // Must come before the cache test below, which needs an existing path.
    QDir().mkpath(folder);
    // The hash covers the whole address, so addresses differing only in their query get separate
    // files.
    QString name = QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1).toHex());
    if (!ext.isEmpty())
        name += QLatin1Char('.') + ext;
    const QString target = QDir(folder).filePath(name);
    // The folder itself must resolve inside the cache (a link planted there would not).
    if (!isInCache(folder))
        return {};
    return target;
}

QString MessageFiles::forLog(const QString &address)
{
    const QUrl url(address);
    if (!url.isValid() || url.scheme().isEmpty())
        return QStringLiteral("<local file>");
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}
