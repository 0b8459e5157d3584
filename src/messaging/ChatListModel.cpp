/*
 * Keeps the shown conversations in three parallel lists, the rows, their chat keys and their time
 * texts, and changes them in step between the begin and end calls the views rely on. setRows
 * merges a whole new list, while putChat, updateChat and removeChat touch one row found by its
 * key. A changed row goes through replaceAt, which works out the roles to announce. The time texts
 * are stored because they age with the clock; the other derived texts are computed when data() is
 * asked.
 */
#include "messaging/ChatListModel.h"

#include "messaging/model/ChatModel.h"
#include "core/Localization.h"
#include "messaging/model/MessageEnums.h"
#include "core/TimeText.h"

#include <QJSEngine>
#include <QSet>

namespace {

// The value of a field role: always of the field's type, so a delegate's required
// property takes it as it is.
QVariant fieldOf(const Conversation &c, int role)
{
    switch (role) {
    case ChatListModel::IdRole:
        return c->id;
    case ChatListModel::UuidRole:
        return c->uuid;
    case ChatListModel::UserIdRole:
        return c->userId;
    case ChatListModel::GroupIdRole:
        return c->groupId;
    case ChatListModel::SendUserIdRole:
        return c->sendUserId;
    case ChatListModel::AvatarRole:
        return c->avatar;
    case ChatListModel::TitleRole:
        return c->title;
    case ChatListModel::NameRole:
        return c->name;
    case ChatListModel::UsernameRole:
        return c->username;
    case ChatListModel::ContentRole:
        return c->content;
    case ChatListModel::MsgTypeRole:
        return c->msgType;
    case ChatListModel::TimeRole:
        return c->time;
    case ChatListModel::CountRole:
        return c->count;
    case ChatListModel::UnreadRole:
        return c->unread;
    case ChatListModel::RemindRole:
        return c->remind;
    case ChatListModel::ShowNickRole:
        return c->showNick;
    case ChatListModel::ChatTypeRole:
        return c.chatTypeName();
    case ChatListModel::ActionRole:
        // The action goes out as its name, while the status below goes out as its number.
        return MessageAction::name(c->action);
    case ChatListModel::StatusRole:
        return int(c->status);
    case ChatListModel::IsTopRole:
        return c->isTop;
    default:
        // data() passes on the roles it does not know, so an unknown role ends here as an invalid
        // value.
        return {};
    }
}

const QHash<int, QByteArray> &roleKeys()
{
    // These names are what delegates bind to, so renaming one breaks the QML that reads it.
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

// The roles computed from a row, which change with any of its fields.
const QList<int> &derivedRoles()
{
    static const QList<int> roles{ChatListModel::PreviewRole,    ChatListModel::TimeTextRole,
                                  ChatListModel::BadgeTextRole,  ChatListModel::UnreadMarkRole,
                                  ChatListModel::StatusMarkRole, ChatListModel::IsGroupRole,
                                  ChatListModel::MutedRole};
    return roles;
}

// The roles whose values differ between two versions of a row.
QList<int> changedRoles(const Conversation &before, const Conversation &after)
{
    QList<int> roles;
    // Relies on the field roles standing in one unbroken run in the enum; a new field role belongs
    // between these two and needs its case in fieldOf.
    for (int role = ChatListModel::IdRole; role <= ChatListModel::IsTopRole; ++role) {
        if (fieldOf(before, role) != fieldOf(after, role))
            roles.append(role);
    }
    // Added without a comparison: a row whose content alone changed reports the content role, the
    // whole chat and the seven derived roles.
    roles.append(ChatListModel::ChatRole);
    roles.append(derivedRoles());
    return roles;
}

} // namespace

ChatListModel::ChatListModel(QObject *parent) : QAbstractListModel(parent)
{
    // The previews and time texts are words of the current language.
    connect(I18n::instance(), &I18n::revisionChanged, this, [this] {
        // The stored texts are renewed before the signal, as the views read them back at once. The
        // previews are built on request and need no renewal.
        for (qsizetype i = 0; i < m_timeTexts.size(); ++i)
            m_timeTexts[i] = timeTextOf(m_rows.at(i));
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1), {PreviewRole, TimeTextRole});
    });
}

ChatListModel *ChatListModel::instance()
{
    // Created at the first call and never deleted, so it outlives any QML engine that uses it.
    static ChatListModel *const model = new ChatListModel(nullptr);
    return model;
}

ChatListModel *ChatListModel::create(QQmlEngine *, QJSEngine *)
{
    ChatListModel *model = instance();
    // Without this the engine may take the object as its own and delete it, while C++ code still
    // holds the pointer.
    QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    return model;
}

int ChatListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ChatListModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid indexes, those of another model and rows out of range, so the access
    // below needs no check of its own.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Conversation &row = m_rows.at(index.row());
    switch (role) {
    case ChatRole:
        return QVariant::fromValue(row);
    case PreviewRole:
        return ChatModel::chatContent(row->msgType, row->content);
    case TimeTextRole:
        return m_timeTexts.value(index.row());
    case BadgeTextRole:
        return badgeTextOf(row);
    case UnreadMarkRole:
        return unreadMarkOf(row);
    case StatusMarkRole:
        return statusMarkOf(row);
    case IsGroupRole:
        return row.isGroup();
    case MutedRole:
        return !row->remind;
    case Qt::DisplayRole:
        return row->title;
    default:
        return fieldOf(row, role);
    }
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

Conversation ChatListModel::get(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : Conversation();
}

QString ChatListModel::chatContent(const QString &type, const QString &content)
{
    return ChatModel::chatContent(type, content);
}

void ChatListModel::setRows(const QList<Conversation> &incoming)
{
    QList<Conversation> target;
    QStringList targetKeys;
    targetKeys.reserve(incoming.size());
    QSet<QString> wanted;
    wanted.reserve(incoming.size());
    for (const Conversation &row : incoming) {
        // The first row with a key wins. The keys collected here are also the final order of the
        // list.
        if (!wanted.contains(row->uuid)) {
            wanted.insert(row->uuid);
            targetKeys.append(row->uuid);
        }
    }
    if (targetKeys.size() == incoming.size()) {
        target = incoming; // shared, not copied
    } else {
        // Filters by the same rule as above, so target and targetKeys match index by index.
        QSet<QString> taken;
        for (const Conversation &row : incoming) {
            if (!taken.contains(row->uuid)) {
                taken.insert(row->uuid);
                target.append(row);
            }
        }
    }
    const qsizetype before = m_rows.size();

    // Rows that are gone, removed in runs from the end so the indexes stay valid.
    for (qsizetype i = m_rows.size() - 1; i >= 0;) {
        if (wanted.contains(m_keys.at(i))) {
            --i;
            continue;
        }
        // Widens the run upwards over its unwanted neighbours. With A X Y B shown and A B wanted,
        // the run is rows 1 to 2, removed under one notification, and the walk goes on at row 0.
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
        const Conversation &next = target.at(i);
        const QString &key = targetKeys.at(i);
        // Rows before i are already final, so the search for the key can start behind i. Shown A B
        // C with target C A B: C is found at 2 and moved to 0, after which A and B are in place.
        if (i >= m_rows.size() || m_keys.at(i) != key) {
            const qsizetype from = m_keys.indexOf(key, i + 1);
            if (from < 0) {
                beginInsertRows({}, int(i), int(i));
                m_rows.insert(i, next);
                m_keys.insert(i, key);
                m_timeTexts.insert(i, timeTextOf(next));
                endInsertRows();
                // A freshly inserted row is already the new version and needs no comparison.
                continue;
            }
            // The row always moves upwards here, so Qt's destination and the index for the list's
            // move are the same number.
            beginMoveRows({}, int(from), int(from), {}, int(i));
            m_rows.move(from, i);
            m_keys.move(from, i);
            m_timeTexts.move(from, i);
            endMoveRows();
        }
        if (m_rows.at(i) != next)
            replaceAt(i, next);
    }

    // One row gone and one added leave the count equal, and then no signal is due.
    if (m_rows.size() != before)
        emit countChanged();
}

void ChatListModel::putChat(const Conversation &row, const QString &beforeKey)
{
    const QString &key = row->uuid;
    // A row cannot go before itself, so its own key counts as no key, and the row goes last.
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
        // Qt refuses a move onto the row's own place or the one just below it, which the test
        // above keeps out.
        beginMoveRows({}, int(at), int(at), {}, int(to));
        // Qt counts the destination before the row is taken out, the lists count it afterwards.
        // Moving row 0 before row 3 gives Qt 3 and the lists 2.
        const qsizetype dest = at < to ? to - 1 : to;
        m_rows.move(at, dest);
        m_keys.move(at, dest);
        m_timeTexts.move(at, dest);
        endMoveRows();
        at = dest;
    }
    if (m_rows.at(at) != row)
        replaceAt(at, row);
}

bool ChatListModel::updateChat(const QString &uuid, const std::function<void(Conversation &)> &edit)
{
    const qsizetype at = m_keys.indexOf(uuid);
    if (at < 0)
        return false;
    // The edit gets a copy, so the shown row stays as it was for the comparison and for finding
    // the changed roles.
    Conversation next = m_rows.at(at);
    edit(next);
    // Put back after the edit, because m_keys is not touched here and would no longer match the
    // row.
    next->uuid = uuid;
    next.set(Conversation::HasUuid);
    if (next != m_rows.at(at))
        replaceAt(at, next);
    // True means the row was found, even if the edit changed nothing.
    return true;
}

void ChatListModel::replaceAt(qsizetype at, const Conversation &row)
{
    // Has to come before the assignment, which overwrites the old version. Callers pass a row with
    // the same key, as m_keys stays as it is.
    const QList<int> roles = changedRoles(m_rows.at(at), row);
    m_rows[at] = row;
    m_timeTexts[at] = timeTextOf(row);
    emit dataChanged(index(int(at)), index(int(at)), roles);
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
    // Notifies row by row, so a tick that changes one text redraws that row and not the list.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const QString text = timeTextOf(m_rows.at(i));
        if (text == m_timeTexts.at(i))
            continue;
        m_timeTexts[i] = text;
        emit dataChanged(index(int(i)), index(int(i)), {TimeTextRole});
    }
}

QString ChatListModel::timeTextOf(const Conversation &row)
{
    // A message on its way shows this word in place of its time, so the clock does not change it.
    if (row->status == MessageStatus::sending)
        return lg(QStringLiteral("Sending"));
    return vymFormatTime(row->time);
}

QString ChatListModel::badgeTextOf(const Conversation &row)
{
    if (row->count <= 0)
        return {};
    // 99 is shown as "99" and 100 as "99+".
    return row->count >= 100 ? QStringLiteral("99+") : QString::number(row->count);
}

QString ChatListModel::unreadMarkOf(const Conversation &row)
{
    // The flag goes before the number: an unread chat with a count of 5 shows the dot.
    if (row->unread)
        return QStringLiteral("dot");
    return row->count > 0 ? QStringLiteral("count") : QString();
}

QString ChatListModel::statusMarkOf(const Conversation &row)
{
    // A received last message and a tip carry no mark of the user's own sending.
    if (row.has(Conversation::HasContent) && !row->sendUserId.isEmpty())
        return {};
    if (row->msgType == QLatin1String("tip"))
        return {};
    // Other states than these two leave the mark empty.
    if (row->status == MessageStatus::sending)
        return QStringLiteral("sending");
    if (row->status == MessageStatus::error)
        return QStringLiteral("error");
    return {};
}
