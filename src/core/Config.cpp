#include "core/Config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <optional>

namespace {

struct Values
{
    QString settingsFile;
    QString serviceUrl;
    QString qrBase;
    QString stunUrl;
    QString turnUrl;
    QString turnUser;
    QString turnCredential;
    QStringList iceLocalAddresses;
    bool iceRelayOnly = false;
    QString callMedia;
    int callRingSeconds = 60;
    QString serviceCenterUrl;
    QString agreementUrl;
    QString privacyUrl;
    QString publicKeyPath;
    QString caFile;
};

QMutex g_mutex;
std::optional<Values> g_values;

QString programDir()
{
    // Without an application object there is no program folder; the working folder stands in.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

// The places an installed program is configured, after the file beside the program:
// the user's config folder, then the system's ($XDG_CONFIG_HOME, default ~/.config;
// $XDG_CONFIG_DIRS, default /etc/xdg). Relative values do not count, as in the XDG rules.
QStringList xdgConfigDirs()
{
    QStringList dirs;
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (home.isEmpty() || QDir::isRelativePath(home))
        home = QDir::homePath() + QStringLiteral("/.config");
    dirs << home;
    const QStringList system =
        qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &dir : system) {
        if (QDir::isAbsolutePath(dir))
            dirs << dir;
    }
    if (dirs.size() == 1)
        dirs << QStringLiteral("/etc/xdg");
    return dirs;
}

// KAVREL_SETTINGS names the file outright (a missing one gives the defaults); otherwise
// the first of the candidates that exists. With none, the one beside the program is
// what would have been read.
QString locateSettingsFile()
{
    const QString named = qEnvironmentVariable("KAVREL_SETTINGS");
    if (!named.isEmpty())
        return QFileInfo(named).absoluteFilePath();
    const QString beside = QDir(programDir()).absoluteFilePath(QStringLiteral("kavrel.ini"));
    QStringList candidates{beside};
    for (const QString &dir : xdgConfigDirs())
        candidates << QDir::cleanPath(dir + QStringLiteral("/Kavrel/kavrel.ini"));
    for (const QString &file : std::as_const(candidates)) {
        if (QFileInfo(file).isFile())
            return file;
    }
    return beside;
}

// An environment variable that is set and not empty wins over the file.
std::optional<QString> fromEnv(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// A plain INI reader: "[group]" lines, "key = value" lines, whole-line comments
// starting with ";" or "#". Values are taken literally (optionally in double quotes):
// no escapes, no list splitting, so Windows paths and addresses with commas survive.
// Read afresh every time, never from a cache.
QHash<QString, QString> readIni(const QString &path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    QString group;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QChar(0xFEFF)))
            line = line.mid(1).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        values.insert(group.isEmpty() ? key : group + QLatin1Char('/') + key, value);
    }
    return values;
}

QString absoluteAgainst(const QString &path, const QString &baseDir)
{
    if (path.isEmpty())
        return path;
    return QDir::cleanPath(QDir(baseDir).absoluteFilePath(path));
}

QString withoutTrailingSlashes(QString url)
{
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

Values load()
{
    Values v;
    v.settingsFile = locateSettingsFile();
    const QString fileDir = QFileInfo(v.settingsFile).absolutePath();

    // A missing file simply yields the defaults.
    const QHash<QString, QString> settings = readIni(v.settingsFile);

    // Order of precedence: environment, then file, then default.
    auto pick = [&](const char *env, const char *key, const QString &fallback) {
        if (auto e = fromEnv(env))
            return e->trimmed();
        const QString fromFile = settings.value(QString::fromLatin1(key));
        return fromFile.isEmpty() ? fallback : fromFile;
    };

    // Paths: an environment value is taken relative to the working folder, a file value
    // relative to the settings file's folder, the default relative to the program.
    auto pickPath = [&](const char *env, const char *key, const QString &fallback) {
        if (auto e = fromEnv(env))
            return QDir::cleanPath(QFileInfo(e->trimmed()).absoluteFilePath());
        const QString fromFile = settings.value(QString::fromLatin1(key));
        if (!fromFile.isEmpty())
            return absoluteAgainst(fromFile, fileDir);
        return absoluteAgainst(fallback, programDir());
    };

    v.serviceUrl = withoutTrailingSlashes(
        pick("KAVREL_SERVICE_URL", "service/url", QStringLiteral("https://127.0.0.1:8443")));
    v.qrBase = pick("KAVREL_QR_BASE", "service/qr_base", QStringLiteral("https://127.0.0.1:8443/qr/"));
    if (!v.qrBase.endsWith(QLatin1Char('/')))
        v.qrBase += QLatin1Char('/');
    v.stunUrl = pick("KAVREL_STUN_URL", "ice/stun_url", QStringLiteral("stun:127.0.0.1:3478"));
    v.turnUrl = pick("KAVREL_TURN_URL", "ice/turn_url", QStringLiteral("turn:127.0.0.1:3478"));
    v.turnUser = pick("KAVREL_TURN_USER", "ice/turn_user", QString());
    v.turnCredential = pick("KAVREL_TURN_CREDENTIAL", "ice/turn_credential", QString());
    v.iceLocalAddresses = pick("KAVREL_ICE_LOCAL_ADDRESSES", "ice/local_addresses", QString())
                              .split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    const QString relayOnly = pick("KAVREL_ICE_RELAY_ONLY", "ice/relay_only", QString()).toLower();
    v.iceRelayOnly = relayOnly == QLatin1String("true") || relayOnly == QLatin1String("1")
                     || relayOnly == QLatin1String("yes") || relayOnly == QLatin1String("on");
    v.callMedia = pick("KAVREL_CALL_MEDIA", "calls/media", QStringLiteral("devices")).trimmed().toLower();
    // Not a number, or not above zero: the default.
    const int ring = pick("KAVREL_CALL_RING_TIMEOUT", "calls/ring_timeout", QString()).toInt();
    if (ring > 0)
        v.callRingSeconds = ring;
    v.serviceCenterUrl = pick("KAVREL_SERVICE_CENTER_URL", "pages/service_center", QString());
    v.agreementUrl = pick("KAVREL_AGREEMENT_URL", "pages/agreement", QString());
    v.privacyUrl = pick("KAVREL_PRIVACY_URL", "pages/privacy", QString());
    v.publicKeyPath = pickPath("KAVREL_PUBLIC_KEY", "security/public_key", QStringLiteral("key/public.pem"));
    v.caFile = pickPath("KAVREL_CA_FILE", "security/ca_file", QString());
    return v;
}

Values current()
{
    QMutexLocker lock(&g_mutex);
    if (!g_values)
        g_values = load();
    return *g_values;
}

// For logs: an address without any password it may carry.
QString loggableUrl(const QString &url)
{
    if (url.isEmpty())
        return url;
    const QUrl u(url);
    if (!u.isValid() || u.password().isEmpty())
        return url;
    return u.toDisplayString(QUrl::RemovePassword);
}

} // namespace

QString Config::serviceUrl()
{
    return current().serviceUrl;
}
QString Config::qrBase()
{
    return current().qrBase;
}
QString Config::stunUrl()
{
    return current().stunUrl;
}
QString Config::turnUrl()
{
    return current().turnUrl;
}
QString Config::turnUser()
{
    return current().turnUser;
}
QString Config::turnCredential()
{
    return current().turnCredential;
}
QStringList Config::iceLocalAddresses()
{
    return current().iceLocalAddresses;
}
bool Config::iceRelayOnly()
{
    return current().iceRelayOnly;
}

QString Config::callMedia()
{
    return current().callMedia;
}

int Config::callRingSeconds()
{
    return current().callRingSeconds;
}
QString Config::serviceCenterUrl()
{
    return current().serviceCenterUrl;
}
QString Config::agreementUrl()
{
    return current().agreementUrl;
}
QString Config::privacyUrl()
{
    return current().privacyUrl;
}
QString Config::publicKeyPath()
{
    return current().publicKeyPath;
}
QString Config::caFile()
{
    return current().caFile;
}
QString Config::settingsFile()
{
    return current().settingsFile;
}

QVariantList Config::iceServers()
{
    const Values v = current();
    QVariantMap stun{{QStringLiteral("url"), v.stunUrl}};
    QVariantMap turn{{QStringLiteral("url"), v.turnUrl},
                     {QStringLiteral("username"), v.turnUser},
                     {QStringLiteral("credential"), v.turnCredential}};
    return {stun, turn};
}

QString Config::socketUrl()
{
    QUrl url(current().serviceUrl);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        url.setScheme(QStringLiteral("wss"));
    else if (scheme == QLatin1String("http"))
        url.setScheme(QStringLiteral("ws"));
    url.setPath(withoutTrailingSlashes(url.path()) + QStringLiteral("/service"));
    return url.toString();
}

QString Config::describe()
{
    const Values v = current();
    // The relay's user name and credential are shown only as present or not.
    auto presence = [](const QString &s) { return s.isEmpty() ? QStringLiteral("(empty)") : QStringLiteral("(set)"); };
    QStringList parts{
        QStringLiteral("settings=%1%2")
            .arg(v.settingsFile, QFileInfo::exists(v.settingsFile) ? QString() : QStringLiteral(" (missing)")),
        QStringLiteral("service=%1").arg(loggableUrl(v.serviceUrl)),
        QStringLiteral("qr_base=%1").arg(loggableUrl(v.qrBase)),
        QStringLiteral("stun=%1").arg(loggableUrl(v.stunUrl)),
        QStringLiteral("turn=%1").arg(loggableUrl(v.turnUrl)),
        QStringLiteral("turn_user=%1").arg(presence(v.turnUser)),
        QStringLiteral("turn_credential=%1").arg(presence(v.turnCredential)),
        QStringLiteral("ice_local_addresses=%1").arg(v.iceLocalAddresses.join(QLatin1Char(' '))),
        QStringLiteral("ice_relay_only=%1").arg(v.iceRelayOnly ? QStringLiteral("true") : QStringLiteral("false")),
        QStringLiteral("call_media=%1").arg(v.callMedia),
        QStringLiteral("call_ring_timeout=%1").arg(v.callRingSeconds),
        QStringLiteral("service_center=%1").arg(loggableUrl(v.serviceCenterUrl)),
        QStringLiteral("agreement=%1").arg(loggableUrl(v.agreementUrl)),
        QStringLiteral("privacy=%1").arg(loggableUrl(v.privacyUrl)),
        QStringLiteral("public_key=%1").arg(v.publicKeyPath),
        QStringLiteral("ca_file=%1").arg(v.caFile),
    };
    return parts.join(QStringLiteral(", "));
}

void Config::reload()
{
    QMutexLocker lock(&g_mutex);
    g_values.reset();
}
