#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The name and picture of one sender of received messages, as the local cache has them
// (Global's chat users). One object per user id, shared by every row of that sender, so a
// row binds to its sender alone and a changed name reaches exactly the rows that show it.
class SenderInfo : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("one per user, from ImMessageAction.sender")
    Q_PROPERTY(QString userId READ userId CONSTANT)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QString avatar READ avatar NOTIFY avatarChanged)

public:
    explicit SenderInfo(QString userId, QObject *parent = nullptr);

    QString userId() const { return m_userId; }
    QString name() const { return m_name; }
    QString avatar() const { return m_avatar; }

    // Each notifies only when it changes.
    void set(const QString &name, const QString &avatar);

signals:
    void nameChanged();
    void avatarChanged();

private:
    const QString m_userId;
    QString m_name;
    QString m_avatar;
};

// The senders' objects. They follow the cache: every write there (a look-up, a refreshed
// profile, the end of a session, which empties it) is read into the objects it concerns.
class Senders : public QObject
{
    Q_OBJECT

public:
    static Senders *instance();

    // Made on first ask and kept; null for the empty id.
    SenderInfo *of(const QString &userId);

private:
    explicit Senders(QObject *parent = nullptr);
    QHash<QString, SenderInfo *> m_objects;
};
