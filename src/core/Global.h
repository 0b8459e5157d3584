#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QHash>
#include "core/Profile.h"
#include "core/UserInfo.h"
#include <QtQml/qqmlregistration.h>
#include <QCoroFwd> // Network helpers

class QQmlEngine;
class QJSEngine;

// Process-wide state that the views observe, and small shared helpers.
// Observable values notify only when a different value is set.
class Global : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(UserInfo userInfo READ userInfo NOTIFY userInfoChanged)
    Q_PROPERTY(bool isLogin READ isLogin NOTIFY userInfoChanged)
    Q_PROPERTY(SystemInfo systemInfo READ systemInfo NOTIFY systemInfoChanged)
    Q_PROPERTY(Profile searchUser READ searchUser WRITE setSearchUser NOTIFY searchUserChanged)
    Q_PROPERTY(AppStatus appStatus READ appStatus WRITE setAppStatus NOTIFY appStatusChanged)
    Q_PROPERTY(bool isForeground READ isForeground WRITE setForeground NOTIFY isForegroundChanged)
    Q_PROPERTY(bool isPc READ isPc CONSTANT)
    Q_PROPERTY(int pagePadding READ pagePadding CONSTANT)

public:
    // The push channel's state, shown as "Connecting", "Refreshing" and "Online".
    enum AppStatus { Connecting, Receiving, Normal };
    Q_ENUM(AppStatus)

    static Global *instance();
    static Global *create(QQmlEngine *, QJSEngine *);

    UserInfo userInfo() const { return m_userInfo; }
    void setUserInfo(const UserInfo &info);
    // True exactly when the user record holds a "username".
    bool isLogin() const { return !m_userInfo.username.isNull(); }

    // The cached record of another user (a sender, a peer); empty when none is cached.
    UserInfo chatUser(const QString &userId) const { return m_chatUsers.value(userId); }
    bool hasChatUser(const QString &userId) const { return m_chatUsers.contains(userId); }
    // Caches the user's record; chatUserChanged(userId) when it changed.
    void setChatUser(const QString &userId, const UserInfo &user);
    // Makes the user's entry (empty) when there is none. Nobody is told: an empty entry
    // shows nothing new, and rows make it while they are created, where a change
    // signal would re-evaluate every other row's bindings in the middle of it.
    void ensureChatUserEntry(const QString &userId);

    // The end of a session: the cached user records and the search result of the
    // signed-in user go.
    void clearSessionData();

    SystemInfo systemInfo() const { return m_systemInfo; }
    void setSystemInfo(const SystemInfo &info);

    Profile searchUser() const { return m_searchUser; }
    void setSearchUser(const Profile &user);

    AppStatus appStatus() const { return m_appStatus; }
    void setAppStatus(AppStatus status);

    bool isForeground() const { return m_isForeground; }
    void setForeground(bool foreground);

    bool isPc() const { return true; }
    int pagePadding() const { return 30; } // design units

    // "en" / "zh": the language code of the current locale ("Lang" header).
    Q_INVOKABLE static QString getSystemLanguage();

    // File helpers by file name (MIME type by extension).
    Q_INVOKABLE static QString mimeType(const QString &path);
    Q_INVOKABLE static bool isImage(const QString &path);
    Q_INVOKABLE static bool isVideo(const QString &path);
    Q_INVOKABLE static bool isAudio(const QString &path);
    Q_INVOKABLE static bool isWordFile(const QString &path);
    Q_INVOKABLE static bool isExcelFile(const QString &path);
    Q_INVOKABLE static bool isPPT(const QString &path);
    Q_INVOKABLE static bool isPdf(const QString &path);
    Q_INVOKABLE static bool isCompressedFile(const QString &path);
    Q_INVOKABLE static QString getFileTypeName(const QString &path);
    Q_INVOKABLE static QString getFileSizeName(qint64 bytes);
    Q_INVOKABLE static qint64 getFileSize(const QString &path); // 0 when unreadable
    Q_INVOKABLE static bool isUrl(const QString &text);
    Q_INVOKABLE static QString capitalizeFirst(const QString &text);

    // UI helpers (GlobalUi.cpp): opening files, text menus, route observers, start-up.
    // An image or video opens in the viewer; another file opens with its program only
    // when it is a received file in the cache's "Downloads" folder and nothing the
    // system would run. Otherwise, or when no program takes it, its folder opens.
    // Only web addresses and files inside the application's cache are shown or opened,
    // unless ownFile says the user's own message named the file; a network path never.
    Q_INVOKABLE static void previewFile(const QString &path, bool ownFile = false);
    // Whether previewFile would show or open that path at all.
    static bool mayPreview(const QString &path, bool ownFile);
    Q_INVOKABLE static void showFileInDir(const QString &path);
    // Whether previewFile may hand the file to its default program.
    static bool mayOpenWithSystem(const QString &path);
    // The selectable text whose menu is open; hideTextToolbar closes that menu,
    // collapses the selection to the start and forgets the text.
    Q_INVOKABLE static void setSelectedTextState(QObject *textState);
    static QObject *selectedTextState();
    Q_INVOKABLE static void hideTextToolbar();
    // Subscribes a page to the route observer of the navigator it lives in; the page's
    // didPush(), didPushNext() and didPopNext() functions are called.
    Q_INVOKABLE static void routeObserverSubscribe(QObject *page);
    Q_INVOKABLE static void routeObserverUnSubscribe(QObject *page);
    // Start-up: systemInfo, the stored device id, the first-frame watcher, resume.
    static void initSystemInfo();
    static QString uuid();
    static void checkFirstFrame();
    static void showAppHandler();
    // A file shipped in "assets/" beside the program ("images/x.png" or "assets/images/x.png").
    static QString assetPath(const QString &relative);
    Q_INVOKABLE static QString assetUrl(const QString &relative);

    // Network helpers (defined in GlobalNet.cpp)
    // True only for status 200 to a plain HEAD request (no REST headers, no redirects).
    static QCoro::Task<bool> isNetworkFileExists(QString address);
    // The HTTP file cache's local copy of an address, or "" when it holds none.
    static QCoro::Task<QString> findImageCachePath(QString address);
    // Offers a newer version when the service reports one; silent on failure.
    static QCoro::Task<void> checkUpdate();
    // QML: starts checkUpdate without waiting for it.
    Q_INVOKABLE static void startCheckUpdate();

signals:
    void userInfoChanged();
    // One cached user changed; the others' bindings stay as they are.
    void chatUserChanged(const QString &userId);
    void systemInfoChanged();
    void searchUserChanged();
    void appStatusChanged();
    void isForegroundChanged();

private:
    explicit Global(QObject *parent = nullptr);
    UserInfo m_userInfo;
    QHash<QString, UserInfo> m_chatUsers;
    SystemInfo m_systemInfo;
    Profile m_searchUser;
    AppStatus m_appStatus = Connecting;
    bool m_isForeground = false;
};
