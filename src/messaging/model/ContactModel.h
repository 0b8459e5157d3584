#pragma once

#include "messaging/db/Records.h"
#include "messaging/model/ModelBase.h"

// "contact": the user's friends.
class ContactModel : public ModelBase
{
public:
    ContactModel() : ModelBase(QStringLiteral("contact")) {}
    // "user_id", "name", "username", "user_nick", "avatar", "phone"; empty text when missing.
    DbRows format(const DbRows &rows) const override;

    // Upsert by user id, writing the columns the entry has: the new row id, the rows
    // changed, or 0 without a user id.
    QCoro::Task<qint64> save(const Contact &entry) const;
    // The whole table becomes these entries (saved as save() would), in one transaction:
    // a failure leaves the table as it was. Entries without a user id are skipped.
    QCoro::Task<bool> replaceAll(const QList<Contact> &entries) const;
    // At most 5 contacts whose name or nickname holds the word (any 5 for an empty word).
    QCoro::Task<DbRows> getSearchList(QString word) const;
    // Every contact whose name or nickname holds the word, in stored order.
    QCoro::Task<DbRows> searchAll(QString word) const;
    // Contacts and one-to-one partners whose name holds the word (all for an empty word),
    // each user once.
    QCoro::Task<DbRows> getAllSearchList(QString word) const;
};

// "chat_user": cached records of users met in one-to-one chats.
class ChatUserModel : public ModelBase
{
public:
    ChatUserModel() : ModelBase(QStringLiteral("chat_user")) {}
    // "id", "user_id", "name", "avatar", "phone", "bio", "created_at" as stored.
    DbRows format(const DbRows &rows) const override;
    // Upsert by user id, writing the columns the record has: the new row id, the rows
    // changed, or 0 without a user id.
    QCoro::Task<qint64> save(const ChatUser &record) const;
    // The user's name and picture only (a sender's card); the rest of the row stays.
    QCoro::Task<qint64> saveCard(ChatUser user) const;
};

// "group_chat_user": cached senders of group messages, one row per group and user.
class GroupChatUserModel : public ModelBase
{
public:
    GroupChatUserModel() : ModelBase(QStringLiteral("group_chat_user")) {}
    // "id", "group_id", "user_id", "name", "avatar", "created_at" ("flag" is not carried).
    DbRows format(const DbRows &rows) const override;
    // Upsert by group and user, keyed by "flag" = "<group_id>_<user_id>": the new row id,
    // the rows changed, or 0 without both ids. Writes the columns the record has.
    QCoro::Task<qint64> save(const GroupMember &record) const;
    // The member's name and picture (a sender's card).
    QCoro::Task<qint64> saveCard(GroupMember member) const;
};
