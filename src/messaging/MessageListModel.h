#pragma once

#include "messaging/db/Records.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QtQml/qqmlregistration.h>

// The loaded messages of one open conversation, newest first: row 0 is the newest
// loaded message, the last row the oldest. Newer messages are inserted at row 0 as one
// block, older pages appended at the end, a change of one message is one dataChanged and
// nothing resets the list but an explicit setRows/clear. A uuid appears at most once, so
// overlapping loads of the same conversation merge instead of doubling messages.
class MessageListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by ChatLogic")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        MessageRole = Qt::UserRole + 1,
        IdRole,
        UuidRole,
        UserIdRole,
        GroupIdRole,
        SendUserIdRole,
        ActionRole,
        DataRole,
        TypeRole,
        StatusRole,
        TimeRole,
        CreatedAtRole,
        SelectedRole,
        // "timeHeader": the absolute time text above a message at least five whole
        // minutes from its older neighbour (always above the oldest loaded), else "".
        TimeHeaderRole,
    };

    explicit MessageListModel(bool detached = false, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<Message> &rows() const { return m_rows; }
    // An empty message (no uuid) past the ends.
    Q_INVOKABLE Message get(int row) const;
    // The "id" of the newest and of the oldest loaded message, 0 when empty.
    qint64 newestId() const;
    qint64 oldestId() const;
    bool isDetached() const { return m_detached; }

    // Replaces everything (a model reset).
    void setRows(const QList<Message> &newestFirst);
    void clear();
    // Messages oldest first; those newer than the newest loaded one go in at row 0.
    // Returns how many were inserted.
    int prependNewer(const QList<Message> &oldestFirst);
    // Messages newest first; those older than the oldest loaded one go at the end.
    int appendOlder(const QList<Message> &newestFirst);
    // One field of the message with that uuid; false when it is not loaded. A new content
    // is decoded again for the message's type.
    bool setStatus(const QString &uuid, MessageStatus::Value status);
    bool setContent(const QString &uuid, const QString &content);
    bool removeUuid(const QString &uuid);
    int indexOf(const QString &uuid) const;
    // The "selected" tick of multi-select.
    Q_INVOKABLE bool setSelected(const QString &uuid, bool selected);
    Q_INVOKABLE void clearSelection();
    bool isSelected(const QString &uuid) const { return m_selected.contains(uuid); }
    // Removes the ticked messages and returns them in list order.
    QList<Message> takeSelected();
    // Whether a message gets a time header: |t - older| in whole minutes, truncated, is 5 or
    // more; a missing time reads "0000-00-00 00:00:00" (long past), one that does not
    // parse reads as now.
    static bool canShowTime(const QString &time, const QString &olderTime);
    // The header texts name today or yesterday: views refresh them on their minute tick.
    Q_INVOKABLE void refreshTimeHeaders();

signals:
    void countChanged();

private:
    void insertBlock(int at, const QList<Message> &block);
    void headerChanged(qsizetype row);
    void rowChanged(int row, const QList<int> &roles);
    QList<Message> m_rows;
    QSet<QString> m_uuids;
    QSet<QString> m_selected;
    bool m_detached;
};
