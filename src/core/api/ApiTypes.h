#pragma once

#include "core/Request.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The typed face of the REST calls: what a reply carries and the fixed forms the calls
// send. The reply's field names are written in ApiTypes.cpp, each form's in the file of
// its endpoints.
namespace api {

// A successful reply. `data` stays as sent: each endpoint's record or list has a shape of
// its own, which its caller reads.
struct Reply
{
    QString message;
    // "error" when the service refused in a 2xx reply.
    QString status;
    QVariant data;
    // "last_page" of a paged list's "meta", as sent; null when there is none.
    QVariant lastPage;

    static Reply fromBody(const QVariantMap &body);
    // `data` when it is an object, else nothing.
    std::optional<QVariantMap> record() const;
    QVariantList rows() const { return data.toList(); }
    // The stored address of an upload ("file" of its data).
    QString fileAddress() const;

    bool operator==(const Reply &) const = default;
};

// A page of a searched list ("keyword", "page", "pagesize").
struct PageQuery
{
    QString keyword;
    int page = 1;
    int pageSize = 0;
};

struct MembersQuery
{
    QString groupId;
    PageQuery page;
};

// A new group's name and its first members' user ids.
struct NewGroup
{
    QString title;
    QStringList members;
};

// Members joining or leaving a group.
struct GroupMembers
{
    QString groupId;
    QStringList members;
};

// One member of a group.
struct GroupMember
{
    QString groupId;
    QString userId;
};

// One of a group's on/off settings, or a member's when `userId` is set.
struct GroupSwitch
{
    QString groupId;
    bool value = false;
    QString userId;
};

// A group's name, the user's name for it, or the user's nickname in it.
struct GroupText
{
    QString groupId;
    QString text;
};

} // namespace api
