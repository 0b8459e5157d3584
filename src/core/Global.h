#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Process-wide state that the views observe, and small shared helpers.
// Observable values notify only when a different value is set.
class Global : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantMap userInfo READ userInfo WRITE setUserInfo NOTIFY userInfoChanged)
    Q_PROPERTY(bool isLogin READ isLogin NOTIFY userInfoChanged)
    Q_PROPERTY(QVariantList contactList READ contactList WRITE setContactList NOTIFY contactListChanged)
    Q_PROPERTY(QVariantMap chatUsersInfo READ chatUsersInfo NOTIFY chatUsersInfoChanged)
    Q_PROPERTY(QVariantMap systemInfo READ systemInfo NOTIFY systemInfoChanged)
    Q_PROPERTY(QVariantMap searchUser READ searchUser WRITE setSearchUser NOTIFY searchUserChanged)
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

    QVariantMap userInfo() const { return m_userInfo; }
    void setUserInfo(const QVariantMap &info);
    // True exactly when the user record is not empty and holds "username".
    bool isLogin() const;

    QVariantList contactList() const { return m_contactList; }
    void setContactList(const QVariantList &list);

    QVariantMap chatUsersInfo() const { return m_chatUsersInfo; }
    // Sets the record under "user_<id>"; notifies when it changed.
    void setChatUserInfo(const QString &userId, const QVariantMap &record);

    QVariantMap systemInfo() const { return m_systemInfo; }
    void setSystemInfo(const QVariantMap &info);

    QVariantMap searchUser() const { return m_searchUser; }
    void setSearchUser(const QVariantMap &user);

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


signals:
    void userInfoChanged();
    void contactListChanged();
    void chatUsersInfoChanged();
    void systemInfoChanged();
    void searchUserChanged();
    void appStatusChanged();
    void isForegroundChanged();

private:
    explicit Global(QObject *parent = nullptr);
    QVariantMap m_userInfo;
    QVariantList m_contactList;
    QVariantMap m_chatUsersInfo;
    QVariantMap m_systemInfo;
    QVariantMap m_searchUser;
    AppStatus m_appStatus = Connecting;
    bool m_isForeground = false;
};
