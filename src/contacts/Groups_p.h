#pragma once

#include "contacts/GroupRecords.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroQmlTask>
#include <QCoroTask>

#include <optional>

class QQmlEngine;
class QJSEngine;

// The work behind the group pages: the settings page's record, switches, names, logo,
// clearing and leaving; the paged member and group lists; the group card.
namespace Groups {

// The group pages for the router and the creation of groups from the "+" menus.
void install();

// The switches of the settings page by record key; true for those that are the user's
// own and are mirrored in the conversation row ("remind", "is_top", "show_nick").
bool isPersonalSwitch(const QString &key);
bool isKnownSwitch(const QString &key);

// The signed-in user's group record: merged into the open chat's info and the
// conversation row, the conversation list reloaded. Nothing when the reply has no record.
QCoro::Task<std::optional<GroupSettings>> loadInfo(QString groupId);
// `record` already holds the key's new value, which goes to the service; on success the
// record is merged into the open chat and a personal switch into the conversation row.
QCoro::Task<bool> setSwitch(GroupSettings record, QString key);
// The group's name for everyone (creator and administrators) or the user's own name for it.
QCoro::Task<bool> rename(QString groupId, QString title, bool forEveryone);
QCoro::Task<bool> setNick(QString groupId, QString nick);
// The picked picture as the new logo: its address, or empty when nothing changed.
QCoro::Task<QString> changeLogo(QString groupId);
// The changed columns into the open chat's info and the conversation row.
QCoro::Task<> updateInfo(QString groupId, ChatChange change);
// The group's stored messages and their cached media; the conversation row stays.
QCoro::Task<> clearRecords(QString groupId);
// Dissolves (creator) or leaves the group, drops its conversation and empties the page area.
QCoro::Task<bool> leave(QString groupId, bool dissolve);
struct Page
{
    QVariantList rows;
    int lastPage = 1;
};
inline constexpr int kPageSize = 40;
QCoro::Task<std::optional<Page>> members(QString groupId, int page, QString keyword);
QCoro::Task<std::optional<Page>> groupList(QString keyword, int page);
QCoro::Task<std::optional<GroupCard>> simpleInfo(QString groupId);

// The current page after `removed` members left the list: members after them moved
// forward on the service's pages.
int pageAfterRemoval(int page, int removed);
// `rows` appended to `list`, each user once.
QVariantList mergeRows(QVariantList list, const QVariantList &rows);

} // namespace Groups

// The QML face of the group pages' work. Tasks complete with the values above; a failed
// request completes with null or false. The new group's chat comes as the map the router
// opens.
class GroupsQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Groups)
    QML_SINGLETON

public:
    static GroupsQml *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE QCoro::QmlTask create(const QVariantList &contacts, const QString &title);
    Q_INVOKABLE void createGroup(const QVariantList &contacts);
    Q_INVOKABLE QCoro::QmlTask invite(const QString &groupId, const QVariantList &contacts);
    Q_INVOKABLE QCoro::QmlTask join(const QString &groupId);
    Q_INVOKABLE QCoro::QmlTask removeMembers(const QString &groupId, const QStringList &userIds);
    Q_INVOKABLE QCoro::QmlTask setAdmin(const QString &groupId, const QString &userId, bool on);
    Q_INVOKABLE QCoro::QmlTask setMuted(const QString &groupId, const QString &userId, bool muted);

    Q_INVOKABLE QCoro::QmlTask loadInfo(const QString &groupId);
    Q_INVOKABLE QCoro::QmlTask setSwitch(const GroupSettings &record, const QString &key);
    Q_INVOKABLE QCoro::QmlTask rename(const QString &groupId, const QString &title, bool forEveryone);
    Q_INVOKABLE QCoro::QmlTask setNick(const QString &groupId, const QString &nick);
    Q_INVOKABLE QCoro::QmlTask changeLogo(const QString &groupId);
    Q_INVOKABLE QCoro::QmlTask clearRecords(const QString &groupId);
    Q_INVOKABLE QCoro::QmlTask leave(const QString &groupId, bool dissolve);

    // {"rows", "lastPage"}, or null.
    Q_INVOKABLE QCoro::QmlTask members(const QString &groupId, int page, const QString &keyword);
    Q_INVOKABLE QCoro::QmlTask groupList(const QString &keyword, int page);
    Q_INVOKABLE QCoro::QmlTask simpleInfo(const QString &groupId);

    // The settings page's first record, from its route.
    Q_INVOKABLE GroupSettings settingsOf(const QVariantMap &params) const { return GroupSettings::fromParams(params); }
    Q_INVOKABLE int pageAfterRemoval(int page, int removed) const { return Groups::pageAfterRemoval(page, removed); }
    Q_INVOKABLE QVariantList mergeRows(const QVariantList &list, const QVariantList &rows) const
    {
        return Groups::mergeRows(list, rows);
    }

private:
    explicit GroupsQml(QObject *parent = nullptr) : QObject(parent) {}
};
