#pragma once

#include "messaging/db/Records.h"
#include "messaging/model/ModelBase.h"

#include <QHash>

// "chat_list": one row per conversation, keyed by the chat key in "uuid".
class ChatModel : public ModelBase
{
public:
    ChatModel() : ModelBase(QStringLiteral("chat_list")) {}

    // The conversation map: ids, "username", "msg_type" and "time" as texts (empty when
    // missing), "count" an integer, "unread"/"remind"/"show_nick"/"is_top" booleans,
    // "status" a MessageStatus number (finish when missing).
    DbRows format(const DbRows &rows) const override;

    // The conversation list: each conversation with its last message, its unread count and
    // the last sender's group name; pinned first, then newest message first, empty chats last.
    QCoro::Task<DbRows> getList() const;
    // The conversation list before formatting, one value list per conversation, in list
    // order. With `digests`, rows already made come back mostly empty (see DbDigests).
    QCoro::Task<DbTable> getListTable(const std::optional<DbDigests> &digests) const;
    QCoro::Task<DbTable> getListTable() const;
    // The rows of getListTable for the given chat keys only, unsorted.
    QCoro::Task<DbTable> getListRows(const QStringList &keys, const std::optional<DbDigests> &digests) const;
    // Where a row goes in a table in list order (getListTable), before the rows it ties with.
    static qsizetype listPosition(const DbTable &table, const QVariantList &row);
    // Turns getListTable() results into conversations. It remembers the ones it made by
    // the digest of their stored values: a conversation that did not change is kept as it
    // was, so reloading a long list after one new message reads one row, not thousands.
    class ListFormatter
    {
    public:
        // What to ask getListTable for.
        DbDigests request() const;
        // Quickest when the caller holds no copy of the last list it returned.
        QList<Conversation> format(const DbTable &table);
        // One row read with a digest (an empty DbDigests request), remembered for the next
        // format; forget drops the one of a row that was replaced.
        Conversation formatRow(const QStringList &columns, const QVariantList &values, quint64 digest);
        void forget(quint64 digest);

    private:
        // The last list made, and where each digest's row is in it; a conversation read on
        // its own (formatRow) waits in m_single until the next list.
        QList<Conversation> m_last;
        QHash<quint64, qsizetype> m_index;
        QHash<quint64, Conversation> m_single;
    };

    // Upsert by chat key, writing the columns the change sets: the new row id or the rows
    // changed; nothing without an id.
    QCoro::Task<std::optional<qint64>> save(const QString &userId, const QString &groupId,
                                            const ChatChange &change) const;
    // Text messages of one one-to-one (search) or group (searchGroup) chat holding the
    // word, newest first, 50 from `offset`. The searches run on the search connection
    // (ImDb::search), from the chat-record index once it is complete; "%" and "_" in the
    // word are plain characters. A search superseded by a newer one of its kind gives no rows.
    QCoro::Task<DbRows> search(QString word, QString chatKey, int offset) const;
    QCoro::Task<DbRows> searchGroup(QString word, QString chatKey, int offset) const;
    // Conversations with their number of matching messages (or matched by title).
    QCoro::Task<DbRows> searchCount(QString word, int limit, int offset = 0) const;
    // Up to how many matches searchCount counts in one pass over the index; a keyword with
    // more is looked up chat by chat (tests set it low to take that way).
    static void setFewMatches(int matches);
    // Picker candidates: conversations and contacts by name, unformatted.
    QCoro::Task<DbRows> getChatList(QString word) const;

    // The one-line preview of a message: "[Image]", "[File] a.pdf", or the text itself.
    static QString chatContent(const QString &type, const QString &content);
};
