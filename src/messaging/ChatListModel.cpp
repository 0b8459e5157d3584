#include "messaging/ChatListModel.h"

#include "messaging/model/ChatModel.h"
#include "core/Localization.h"
#include "messaging/model/MessageEnums.h"
#include "messaging/model/ModelBase.h"
#include "core/SharedRules.h"
#include "core/TimeText.h"

#include <QJSEngine>
#include <QSet>

namespace {

const QHash<int, QByteArray> &roleKeys()
{
    static const QHash<int, QByteArray> keys = {
        {ChatListModel::IdRole, "id"},
        {ChatListModel::UuidRole, "uuid"},
        {ChatListModel::UserIdRole, "user_id"},
        {ChatListModel::GroupIdRole, "group_id"},
        {ChatListModel::SendUserIdRole, "send_user_id"},
        {ChatListModel::AvatarRole, "avatar"},
        {ChatListModel::TitleRole, "title"},
        {ChatListModel::NameRole, "name"},
        {ChatListModel::UsernameRole, "username"},
        {ChatListModel::ContentRole, "content"},
        {ChatListModel::MsgTypeRole, "msg_type"},
        {ChatListModel::TimeRole, "time"},
        {ChatListModel::CountRole, "count"},
        {ChatListModel::UnreadRole, "unread"},
        {ChatListModel::RemindRole, "remind"},
        {ChatListModel::ShowNickRole, "show_nick"},
        {ChatListModel::ChatTypeRole, "chat_type"},
        {ChatListModel::ActionRole, "action"},
        {ChatListModel::StatusRole, "status"},
        {ChatListModel::IsTopRole, "is_top"},
    };
    return keys;
}

QString keyOf(const QVariantMap &row)
{
    return row.value(QStringLiteral("uuid")).toString();
}

bool isSending(const QVariantMap &row)
{
    const QVariant status = row.value(QStringLiteral("status"));
    return status.isValid() && !status.isNull()
           && MessageStatus::fromNumber(status, MessageStatus::finish) == MessageStatus::sending;
}

// The roles computed from a row, which change with any of its keys.
const QList<int> &derivedRoles()
{
    static const QList<int> roles{ChatListModel::PreviewRole,    ChatListModel::TimeTextRole,
                                  ChatListModel::BadgeTextRole,  ChatListModel::UnreadMarkRole,
                                  ChatListModel::StatusMarkRole, ChatListModel::IsGroupRole,
                                  ChatListModel::MutedRole};
    return roles;
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    return ModelBase::sameValue(a, b);
}

bool sameRow(const QVariantMap &a, const QVariantMap &b)
{
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    for (auto i = a.cbegin(), j = b.cbegin(); i != a.cend(); ++i, ++j) {
        if (i.key() != j.key() || !sameValue(i.value(), j.value()))
            return false;
    }
    return true;
}

// The roles whose values differ between two versions of a row.
QList<int> changedRoles(const QVariantMap &before, const QVariantMap &after)
{
    QList<int> roles;
    const auto &keys = roleKeys();
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        const QString key = QString::fromLatin1(it.value());
        if (!sameValue(before.value(key), after.value(key)))
            roles.append(it.key());
    }
    roles.append(ChatListModel::ChatRole);
    roles.append(derivedRoles());
    return roles;
}

} // namespace

ChatListModel::ChatListModel(QObject *parent) : QAbstractListModel(parent)
{
    // The previews and time texts are words of the current language.
    connect(I18n::instance(), &I18n::revisionChanged, this, [this] {
        for (qsizetype i = 0; i < m_timeTexts.size(); ++i)
            m_timeTexts[i] = timeTextOf(m_rows.at(i));
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1), {PreviewRole, TimeTextRole});
    });
}

ChatListModel *ChatListModel::instance()
{
    static ChatListModel *const model = new ChatListModel(nullptr);
    return model;
}

ChatListModel *ChatListModel::create(QQmlEngine *, QJSEngine *)
{
    ChatListModel *model = instance();
    QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    return model;
}

int ChatListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChatListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QVariantMap &row = m_rows.at(index.row());
    switch (role) {
    case ChatRole:
        return row;
    case PreviewRole:
        return ChatModel::chatContent(row.value(QStringLiteral("msg_type")).toString(),
                                      row.value(QStringLiteral("content")).toString());
    case TimeTextRole:
        return m_timeTexts.value(index.row());
    case BadgeTextRole:
        return badgeTextOf(row);
    case UnreadMarkRole:
        return unreadMarkOf(row);
    case StatusMarkRole:
        return statusMarkOf(row);
    case IsGroupRole:
        return !row.value(QStringLiteral("group_id")).toString().isEmpty();
    case MutedRole:
        return !core::isTrue(row.value(QStringLiteral("remind")));
    default:
        break;
    }
    if (role == Qt::DisplayRole)
        return row.value(QStringLiteral("title"));
    const auto it = roleKeys().constFind(role);
    return it == roleKeys().cend() ? QVariant() : row.value(QString::fromLatin1(it.value()));
}

QHash<int, QByteArray> ChatListModel::roleNames() const
{
    QHash<int, QByteArray> names = roleKeys();
    names.insert(ChatRole, "chat");
    names.insert(PreviewRole, "preview");
    names.insert(TimeTextRole, "timeText");
    names.insert(BadgeTextRole, "badgeText");
    names.insert(UnreadMarkRole, "unreadMark");
    names.insert(StatusMarkRole, "statusMark");
    names.insert(IsGroupRole, "isGroup");
    names.insert(MutedRole, "muted");
    return names;
}

QVariantMap ChatListModel::get(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : QVariantMap();
}

QString ChatListModel::chatContent(const QString &type, const QString &content)
{
    return ChatModel::chatContent(type, content);
}

void ChatListModel::setRows(const QList<QVariantMap> &incoming)
{
    QList<QVariantMap> target;
    QStringList targetKeys;
    target.reserve(incoming.size());
    targetKeys.reserve(incoming.size());
    QSet<QString> wanted;
    wanted.reserve(incoming.size());
    for (const QVariantMap &row : incoming) {
        const QString key = keyOf(row);
        if (!wanted.contains(key)) {
            wanted.insert(key);
            target.append(row);
            targetKeys.append(key);
        }
    }
    const qsizetype before = m_rows.size();

    // Rows that are gone, removed in runs from the end so the indexes stay valid.
    for (qsizetype i = m_rows.size() - 1; i >= 0;) {
        if (wanted.contains(m_keys.at(i))) {
            --i;
            continue;
        }
        qsizetype first = i;
        while (first > 0 && !wanted.contains(m_keys.at(first - 1)))
            --first;
        beginRemoveRows({}, int(first), int(i));
        m_rows.remove(first, i - first + 1);
        m_keys.remove(first, i - first + 1);
        m_timeTexts.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }

    // Every shown row is now wanted; walk the target order, moving or inserting into place.
    for (qsizetype i = 0; i < target.size(); ++i) {
        const QVariantMap &next = target.at(i);
        const QString &key = targetKeys.at(i);
        if (i >= m_rows.size() || m_keys.at(i) != key) {
            const qsizetype from = m_keys.indexOf(key, i + 1);
            if (from < 0) {
                beginInsertRows({}, int(i), int(i));
                m_rows.insert(i, next);
                m_keys.insert(i, key);
                m_timeTexts.insert(i, timeTextOf(next));
                endInsertRows();
                continue;
            }
            beginMoveRows({}, int(from), int(from), {}, int(i));
            m_rows.move(from, i);
            m_keys.move(from, i);
            m_timeTexts.move(from, i);
            endMoveRows();
        }
        if (!sameRow(m_rows.at(i), next)) {
            const QList<int> roles = changedRoles(m_rows.at(i), next);
            m_rows[i] = next;
            m_timeTexts[i] = timeTextOf(next);
            const QModelIndex changed = index(int(i));
            emit dataChanged(changed, changed, roles);
        }
    }

    if (m_rows.size() != before)
        emit countChanged();
}

void ChatListModel::putChat(const QVariantMap &row, const QString &beforeKey)
{
    const QString key = keyOf(row);
    qsizetype to = beforeKey.isEmpty() || beforeKey == key ? -1 : m_keys.indexOf(beforeKey);
    if (to < 0)
        to = m_rows.size();
    qsizetype at = m_keys.indexOf(key);
    if (at < 0) {
        beginInsertRows({}, int(to), int(to));
        m_rows.insert(to, row);
        m_keys.insert(to, key);
        m_timeTexts.insert(to, timeTextOf(row));
        endInsertRows();
        emit countChanged();
        return;
    }
    // Already in place when it sits just above the row it goes before.
    if (at != to && at + 1 != to) {
        beginMoveRows({}, int(at), int(at), {}, int(to));
        const qsizetype dest = at < to ? to - 1 : to;
        m_rows.move(at, dest);
        m_keys.move(at, dest);
        m_timeTexts.move(at, dest);
        endMoveRows();
        at = dest;
    }
    if (sameRow(m_rows.at(at), row))
        return;
    const QList<int> roles = changedRoles(m_rows.at(at), row);
    m_rows[at] = row;
    m_timeTexts[at] = timeTextOf(row);
    emit dataChanged(index(int(at)), index(int(at)), roles);
}

bool ChatListModel::updateChat(const QString &uuid, const QVariantMap &values)
{
    const qsizetype at = m_keys.indexOf(uuid);
    if (at < 0)
        return false;
    QVariantMap next = m_rows.at(at);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        next.insert(it.key(), it.value());
    next.insert(QStringLiteral("uuid"), uuid); // the key stays
    if (sameRow(next, m_rows.at(at)))
        return true;
    const QList<int> roles = changedRoles(m_rows.at(at), next);
    m_rows[at] = next;
    m_timeTexts[at] = timeTextOf(next);
    emit dataChanged(index(int(at)), index(int(at)), roles);
    return true;
}

bool ChatListModel::removeChat(const QString &uuid)
{
    const qsizetype at = m_keys.indexOf(uuid);
    if (at < 0)
        return false;
    beginRemoveRows({}, int(at), int(at));
    m_rows.removeAt(at);
    m_keys.removeAt(at);
    m_timeTexts.removeAt(at);
    endRemoveRows();
    emit countChanged();
    return true;
}

void ChatListModel::refreshTimeTexts()
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const QString text = timeTextOf(m_rows.at(i));
        if (text == m_timeTexts.at(i))
            continue;
        m_timeTexts[i] = text;
        emit dataChanged(index(int(i)), index(int(i)), {TimeTextRole});
    }
}

QString ChatListModel::timeTextOf(const QVariantMap &row)
{
    if (isSending(row))
        return lg(QStringLiteral("Sending"));
    return vymFormatTime(row.value(QStringLiteral("time")).toString());
}

QString ChatListModel::badgeTextOf(const QVariantMap &row)
{
    const int count = row.value(QStringLiteral("count")).toInt();
    if (count <= 0)
        return {};
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

QString ChatListModel::unreadMarkOf(const QVariantMap &row)
{
    if (core::isTrue(row.value(QStringLiteral("unread"))))
        return QStringLiteral("dot");
    return row.value(QStringLiteral("count")).toInt() > 0 ? QStringLiteral("count") : QString();
}

QString ChatListModel::statusMarkOf(const QVariantMap &row)
{
    // A received last message and a tip carry no mark of the user's own sending.
    if (row.contains(QStringLiteral("content")) && !row.value(QStringLiteral("send_user_id")).toString().isEmpty())
        return {};
    if (row.value(QStringLiteral("msg_type")).toString() == QLatin1String("tip"))
        return {};
    if (isSending(row))
        return QStringLiteral("sending");
    const QVariant status = row.value(QStringLiteral("status"));
    if (status.isValid() && !status.isNull()
        && MessageStatus::fromNumber(status, MessageStatus::finish) == MessageStatus::error)
        return QStringLiteral("error");
    return {};
}
