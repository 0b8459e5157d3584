// Global's state: the observable process and session values (the user, the contacts, the
// chat users, the system info, the channel status), and the pure file and text helpers
// (kinds, sizes, addresses) that need neither the views nor the network.
#include "core/Global.h"

#include "core/Localization.h"

#include <QFileInfo>
#include <QJSEngine>
#include <QMimeDatabase>

#include <algorithm>

namespace {

// The file name of a path, whichever separator it uses.
QString fileNameOf(const QString &path)
{
    // An absent separator gives -1, so the larger result is the last separator of either kind. A
    // path that ends in one yields an empty name.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

// From the last "." of the file name on, lower-cased; "" without a dot.
QString lowerExtension(const QString &path)
{
    const QString name = fileNameOf(path);
    // Searching the name alone keeps a dot in a folder out of it: "v1.2/readme" has no extension.
    // "x.tar.gz" gives ".gz".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

} // namespace

Global::Global(QObject *parent) : QObject(parent) {}

Global *Global::instance()
{
    // Lives for the whole process, beyond any QML engine.
    static Global *const global = new Global;
    return global;
}

Global *Global::create(QQmlEngine *, QJSEngine *)
{
    Global *global = instance();
    // The C++ side shares this object through instance(), so the engine must not delete it.
    QJSEngine::setObjectOwnership(global, QJSEngine::CppOwnership);
    return global;
}

void Global::setUserInfo(const UserInfo &info)
{
    if (info == m_userInfo)
        return;
    // Stored before the signal, so that a slot reads the new record. isLogin is derived from this
    // record and shares its signal.
    m_userInfo = info;
    emit userInfoChanged();
}

void Global::clearSessionData()
{
    // m_userInfo is left alone here, so isLogin() does not change; signing out also takes a
    // setUserInfo() call.
    setSearchUser({});
    // Everyone who shows a cached user hears that it is gone.
    const QStringList gone = m_chatUsers.keys();
    // The ids are copied and the cache emptied before the first signal: a slot that asks for any
    // of these users finds no record, and one that caches a user again does not disturb the loop.
    m_chatUsers.clear();
    for (const QString &userId : gone)
        emit chatUserChanged(userId);
}

void Global::setChatUser(const QString &userId, const UserInfo &user)
{
    // An id without an entry counts as changed even when the new record is empty; an equal record
    // already cached stays silent.
    const auto it = m_chatUsers.constFind(userId);
    if (it != m_chatUsers.cend() && *it == user)
        return;
    m_chatUsers.insert(userId, user);
    emit chatUserChanged(userId);
}

void Global::ensureChatUserEntry(const QString &userId)
{
    // The check protects a filled record, which insert() would replace with an empty one.
    if (!m_chatUsers.contains(userId))
        m_chatUsers.insert(userId, UserInfo());
}

void Global::setSystemInfo(const SystemInfo &info)
{
    if (info == m_systemInfo)
        return;
    m_systemInfo = info;
    emit systemInfoChanged();
}

void Global::setSearchUser(const Profile &user)
{
    // clearSessionData() comes through here with an empty profile, so views hear of it only if a
    // result was held.
    if (user == m_searchUser)
        return;
    m_searchUser = user;
    emit searchUserChanged();
}

void Global::setAppStatus(AppStatus status)
{
    if (status == m_appStatus)
        return;
    m_appStatus = status;
    emit appStatusChanged();
}

void Global::setForeground(bool foreground)
{
    if (foreground == m_isForeground)
        return;
    m_isForeground = foreground;
    emit isForegroundChanged();
}

QString Global::getSystemLanguage()
{
    // The part before the first "_": "zh_CN" gives "zh", and a locale without "_" is returned
    // whole.
    return I18n::instance()->locale().section(QLatin1Char('_'), 0, 0);
}

QString Global::mimeType(const QString &path)
{
    static const QMimeDatabase db;
    // Only the name is matched: the file need not exist, and a renamed file counts as what its
    // extension says.
    const QMimeType type = db.mimeTypeForFile(fileNameOf(path), QMimeDatabase::MatchExtension);
    // The database answers its default type when it knows no type for the name.
    return type.isValid() && !type.isDefault() ? type.name() : QString();
}

bool Global::isImage(const QString &path)
{
    // An unknown type is an empty string, which fails this prefix test and those of the other
    // kinds.
    return mimeType(path).startsWith(QLatin1String("image/"));
}

bool Global::isVideo(const QString &path)
{
    return mimeType(path).startsWith(QLatin1String("video/"));
}

bool Global::isAudio(const QString &path)
{
    return mimeType(path).startsWith(QLatin1String("audio/"));
}

bool Global::isWordFile(const QString &path)
{
    const QString type = mimeType(path);
    return type == QLatin1String("application/msword")
           || type == QLatin1String("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
}

bool Global::isExcelFile(const QString &path)
{
    const QString type = mimeType(path);
    // Prefixes, unlike the exact matches for Word and PowerPoint, so types that extend these names
    // with a suffix count as well.
    return type.startsWith(QLatin1String("application/vnd.ms-excel"))
           || type.startsWith(QLatin1String("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"));
}

bool Global::isPPT(const QString &path)
{
    const QString type = mimeType(path);
    return type == QLatin1String("application/vnd.ms-powerpoint")
           || type == QLatin1String("application/vnd.openxmlformats-officedocument.presentationml.presentation");
}

bool Global::isPdf(const QString &path)
{
    // Goes by the extension and not the MIME database; "Report.PDF" matches because the extension
    // is lower-cased.
    return lowerExtension(path) == QLatin1String(".pdf");
}

bool Global::isCompressedFile(const QString &path)
{
    static const QStringList compressed{QStringLiteral(".zip"), QStringLiteral(".tar"), QStringLiteral(".gz"),
                                        QStringLiteral(".rar"), QStringLiteral(".7z"),  QStringLiteral(".tgz"),
                                        QStringLiteral(".war"), QStringLiteral(".jar"), QStringLiteral(".ear"),
                                        QStringLiteral(".par"), QStringLiteral(".iso"), QStringLiteral(".xz"),
                                        QStringLiteral(".bz2")};
    // The list entries carry the dot because lowerExtension() keeps it. A name without a dot gives
    // an empty string, which is not in the list.
    return compressed.contains(lowerExtension(path));
}

QString Global::getFileTypeName(const QString &path)
{
    // The first match wins, so the order decides for a name that fits several kinds. "zip" stands
    // for every extension isCompressedFile() knows, so "x.tar.gz" is "zip" too.
    if (isImage(path))
        return QStringLiteral("image");
    if (isVideo(path))
        return QStringLiteral("video");
    if (isAudio(path))
        return QStringLiteral("audio");
    if (isWordFile(path))
        return QStringLiteral("word");
    if (isCompressedFile(path))
        return QStringLiteral("zip");
    if (isExcelFile(path))
        return QStringLiteral("excel");
    if (isPPT(path))
        return QStringLiteral("ppt");
    if (isPdf(path))
        return QStringLiteral("pdf");
    return QStringLiteral("unknown");
}

QString Global::getFileSizeName(qint64 bytes)
{
    constexpr qint64 kb = 1024;
    constexpr qint64 mb = kb * 1024;
    constexpr qint64 gb = mb * 1024;
    constexpr qint64 tb = gb * 1024;
    auto scaled = [bytes](qint64 unit, const char *suffix) {
        // Dividing as double keeps the fraction: 1536 bytes give "1.50KB". The unit is chosen
        // before rounding, so 1048575 bytes give "1024.00KB" and not "1.00MB".
        return QString::number(double(bytes) / double(unit), 'f', 2) + QLatin1String(suffix);
    };
    if (bytes >= kb && bytes < mb)
        return scaled(kb, "KB");
    if (bytes >= mb && bytes < gb)
        return scaled(mb, "MB");
    if (bytes >= gb && bytes < tb)
        return scaled(gb, "GB");
    return QString::number(bytes) + QLatin1Char('B');
}

qint64 Global::getFileSize(const QString &path)
{
    const QFileInfo info(path);
    // A folder gives 0 too, so a caller can't tell these cases from an empty file.
    if (!info.isFile() || !info.isReadable())
        return 0;
    return info.size();
}

bool Global::isUrl(const QString &text)
{
    const QString lower = text.toLower();
    return lower.startsWith(QLatin1String("https://")) || lower.startsWith(QLatin1String("http://"));
}

QString Global::capitalizeFirst(const QString &text)
{
    if (text.isEmpty())
        return text;
    // A character outside the BMP takes two UTF-16 units.
    const qsizetype first = text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate() ? 2 : 1;
    // Upper-casing a string and not a single character lets the result grow: "ß" becomes "SS". The
    // rest keeps its case.
    return text.left(first).toUpper() + text.mid(first);
}
