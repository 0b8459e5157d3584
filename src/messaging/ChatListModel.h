#pragma once

#include "messaging/db/Records.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

// The conversation list as the screens see it. Each publication is merged into the rows
// shown: rows are matched by their chat key ("uuid"), so a new message moves and updates
// one row, and nothing resets the whole list.
class ChatListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // One role per field of the conversation the views read, plus "chat": the whole
    // Conversation, which the row menu passes on.
    enum Role {
        ChatRole = Qt::UserRole + 1,
        IdRole,
        UuidRole,
        UserIdRole,
        GroupIdRole,
        SendUserIdRole,
        AvatarRole,
        TitleRole,
        NameRole,
        UsernameRole,
        ContentRole,
        MsgTypeRole,
        TimeRole,
        CountRole,
        UnreadRole,
        RemindRole,
        ShowNickRole,
        ChatTypeRole,
        ActionRole,
        StatusRole,
        IsTopRole,
        // Texts and marks the row shows, computed here so every view agrees.
        PreviewRole,    // "preview": chatContent of "msg_type" and "content"
        TimeTextRole,   // "timeText": "Sending" while sending, else the relative time
        BadgeTextRole,  // "badgeText": the unread count, "99+" from 100, "" for none
        UnreadMarkRole, // "unreadMark": "dot", "count" or ""
        StatusMarkRole, // "statusMark": "sending", "error" or "" before the preview
        IsGroupRole,    // "isGroup"
        MutedRole,      // "muted": "remind" is not true
    };

    // No default argument on purpose: a default-constructible singleton type gets a QML
    // instance of its own in Qt 6.4 instead of create(), and the screens would show a list
    // nobody fills.
    explicit ChatListModel(QObject *parent);

    // The list every screen shares (the process-wide conversation list).
    static ChatListModel *instance();
    // What QML's ChatListModel is: instance().
    static ChatListModel *create(QQmlEngine *, QJSEngine *);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<Conversation> &rows() const { return m_rows; }
    // The row; an empty conversation out of range.
    Q_INVOKABLE Conversation get(int row) const;
    // The one-line preview of a row's last message ("[Image]", "[File] a.pdf", the text).
    Q_INVOKABLE static QString chatContent(const QString &type, const QString &content);

    // Makes the shown rows equal `rows` by moves, inserts, removals and per-row changes.
    // A later row with a chat key already seen is ignored.
    void setRows(const QList<Conversation> &rows);
    // One conversation's new row, put before the row of `beforeKey` (last when that is empty
    // or not shown) and replacing its old version wherever that was: a move and a change of
    // one row, not a pass over the list.
    void putChat(const Conversation &row, const QString &beforeKey);
    // An in-place edit of one row by chat key ("uuid"); false when no row has it. The key
    // stays whatever the edit does.
    bool updateChat(const QString &uuid, const std::function<void(Conversation &)> &edit);
    Q_INVOKABLE bool removeChat(const QString &uuid);
    Q_INVOKABLE int indexOf(const QString &uuid) const { return int(m_keys.indexOf(uuid)); }
    // Recomputes the relative time texts against the clock; rows whose text changed
    // notify. Views call it on their minute tick.
    Q_INVOKABLE void refreshTimeTexts();

    // The row's texts (public for the tests and the banner).
    static QString timeTextOf(const Conversation &row);
    static QString badgeTextOf(const Conversation &row);
    static QString unreadMarkOf(const Conversation &row);
    static QString statusMarkOf(const Conversation &row);

signals:
    void countChanged();

private:
    void replaceAt(qsizetype at, const Conversation &row);

    QList<Conversation> m_rows;
    QStringList m_keys;      // the chat key of each row, in step with m_rows
    QStringList m_timeTexts; // in step with m_rows
};
