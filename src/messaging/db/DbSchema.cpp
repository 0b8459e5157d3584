#include "messaging/db/DbSchema_p.h"

#include "messaging/db/SearchIndex.h"

#include <string>

namespace {

#define KAVREL_GROUP_CHAT_USER_V8 \
    "CREATE TABLE group_chat_user (" \
    "id integer primary key autoincrement, " \
    "flag varchar(101) unique, " \
    "group_id varchar(50), " \
    "user_id varchar(50), " \
    "name varchar(50), " \
    "avatar varchar(255), " \
    "created_at VARCHAR(20));"

const char kCreate[] =
    "CREATE TABLE chat_list ("
    "id integer primary key autoincrement, "
    "uuid varchar(50) unique, "
    "user_id varchar(50), "
    "group_id varchar(50), "
    "avatar varchar(255), "
    "title varchar(50), "
    "content text, "
    "count integer default(0), "
    "time varchar(20), "
    "chat_type varchar(20), "
    "action varchar(20), "
    "unread TINYINT default(0), "
    "remind TINYINT default(0), "
    "status TINYINT default(0), "
    "is_top TINYINT default(0), "
    "show_nick TINYINT default(0), "
    "chat_key varchar(255) default NULL, "
    "updated_at VARCHAR(20), "
    "refreshed_at VARCHAR(20) DEFAULT '0000-00-00 00:00:00');"
    "CREATE TABLE message_list ("
    "id integer primary key autoincrement, "
    "uuid varchar(50) unique, "
    "quote_id varchar(50) default NULL, "
    "send_user_id varchar(50) default NULL, "
    "group_id varchar(50), "
    "user_id varchar(50), "
    "content text, "
    "time varchar(20), "
    "msg_type varchar(20), "
    "action varchar(20), "
    "status TINYINT default(0), "
    "created_at VARCHAR(20));"
    "CREATE TABLE fail_message ("
    "id integer primary key autoincrement, "
    "uuid varchar(50) unique, "
    "message text, "
    "created_at VARCHAR(20));"
    "CREATE TABLE contact ("
    "id integer primary key autoincrement, "
    "user_id varchar(50) unique, "
    "name varchar(50), "
    "username varchar(50), "
    "user_nick varchar(50) default NULL, "
    "avatar varchar(255), "
    "phone varchar(50), "
    "created_at VARCHAR(20));"
    "CREATE TABLE chat_user ("
    "id integer primary key autoincrement, "
    "user_id varchar(50) unique, "
    "name varchar(50), "
    "avatar varchar(255), "
    "phone varchar(50), "
    "bio varchar(255), "
    "created_at VARCHAR(20));" KAVREL_GROUP_CHAT_USER_V8;

// The conversation list and the chat pages look messages up by chat and id; the unread
// count reads a small index holding only received messages not yet read, and the retry
// timer one holding only own messages not yet sent. Without these every list reload and
// every retry tick scans the message table.
const char kIndexes[] =
    "CREATE INDEX IF NOT EXISTS message_list_chat_id ON message_list (group_id, user_id, id);"
    "CREATE INDEX IF NOT EXISTS message_list_group_id ON message_list (group_id, id);"
    "CREATE INDEX IF NOT EXISTS message_list_received_unread ON message_list (group_id, user_id, created_at) "
    "WHERE status = 2 AND send_user_id <> '';"
    "CREATE INDEX IF NOT EXISTS message_list_unsent ON message_list (created_at) "
    "WHERE status = 0 AND action = 'send';"
    "CREATE INDEX IF NOT EXISTS group_chat_user_member ON group_chat_user (group_id, user_id);";

} // namespace

namespace DbSchema {

const char *createScript()
{
    static const std::string script = std::string(kCreate) + SearchIndex::createScript();
    return script.c_str();
}

const QList<Step> &upgradeSteps()
{
    static const QList<Step> steps = {
        {3, "ALTER TABLE chat_list ADD COLUMN refreshed_at VARCHAR(20) DEFAULT '0000-00-00 00:00:00';"},
        {4, "ALTER TABLE chat_list ADD COLUMN show_nick TINYINT default(0);"},
        {5,
         "CREATE TABLE IF NOT EXISTS group_chat_user ("
         "id integer primary key autoincrement, "
         "group_id varchar(50), "
         "user_id varchar(50), "
         "name varchar(50), "
         "avatar varchar(255), "
         "created_at VARCHAR(20));"},
        // Older member rows had no "flag" and so no unique key; they are dropped, not merged.
        {8, "DROP TABLE IF EXISTS group_chat_user;" KAVREL_GROUP_CHAT_USER_V8},
        // The chat-record index starts empty; the messages already stored are added in the
        // background (ImDb), and searches scan until it is complete.
        {9, SearchIndex::createScript()},
        // Messages are noted by the triggers and indexed once per transaction.
        {10, SearchIndex::pendingScript()},
    };
    return steps;
}

const char *indexScript()
{
    return kIndexes;
}

} // namespace DbSchema
