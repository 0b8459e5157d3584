#pragma once

#include <QString>
#include <QVariantMap>


#include <QCoroTask>

#include <functional>

// State of the open chats. So far: the chat key and the group test, which every part
// uses to identify a conversation from any map that describes one.
class ChatLogic
{
public:
    // "<group_id>_<user_id>" (user id falling back to "id"); a bare "_" gives way to the
    // map's own "uuid". One-to-one with user 42: "_42"; group 7: "7_".
    static QString getUUID(const QVariantMap &map);
    // True exactly when "group_id" is present and not empty text.
    static bool isGroupChat(const QVariantMap &map);

};
