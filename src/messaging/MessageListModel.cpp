/*
 * Holds a conversation's messages for a view and turns each change into the narrowest model signal
 * that covers it. Loads are filtered by uuid and id, then go in as one block at either end. The
 * row list, the set of loaded uuids and the set of ticked uuids must change together, because
 * lookups consult the uuid set before they scan the rows. A row's time header depends on the row
 * after it, so adding or removing an older neighbour also has to announce the header of the row
 * before. A detached model ignores every load and so stays empty.
 */
#include "messaging/MessageListModel.h"

#include "core/TimeText.h"

#include <QJsonDocument>

MessageListModel::MessageListModel(bool detached, QObject *parent) : QAbstractListModel(parent), m_detached(detached) {}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Message &m = m_rows.at(index.row());
    switch (role) {
    case MessageRole:
        return QVariant::fromValue(m);
    case Qt::DisplayRole:
    case DataRole:
        return m.content;
    case IdRole:
        return m.id;
    case UuidRole:
        return m.uuid;
    case UserIdRole:
        return m.userId;
    case GroupIdRole:
        return m.groupId;
    case SendUserIdRole:
        return m.sendUserId;
    case ActionRole:
        return m.actionName();
    case TypeRole:
        return m.typeName();
    case StatusRole:
        return m.statusNumber();
    case TimeRole:
        return m.time;
    case CreatedAtRole:
        return m.createdAt;
    case SelectedRole:
        return m_selected.contains(m.uuid);
    case TimeHeaderRole: {
        // The list runs newest first, so the older neighbour is the next row. The last row has
        // none and passes a null string, which canShowTime reads as the far past.
        const int older = index.row() + 1;
        const QString olderTime = older < m_rows.size() ? m_rows.at(older).time : QString();
        if (!canShowTime(m.time, olderTime))
            return QString();
        return vymFormatTime2(m.time);
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    return {{MessageRole, "message"},   {IdRole, "id"},
            {UuidRole, "uuid"},         {UserIdRole, "user_id"},
            {GroupIdRole, "group_id"},  {SendUserIdRole, "send_user_id"},
            {ActionRole, "action"},     {DataRole, "data"},
            {TypeRole, "type"},         {StatusRole, "status"},
            {TimeRole, "time"},         {CreatedAtRole, "created_at"},
            {SelectedRole, "selected"}, {TimeHeaderRole, "timeHeader"}};
}

Message MessageListModel::get(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : Message();
}

qint64 MessageListModel::newestId() const
{
    return m_rows.isEmpty() ? 0 : m_rows.first().id;
}

qint64 MessageListModel::oldestId() const
{
    return m_rows.isEmpty() ? 0 : m_rows.last().id;
}

void MessageListModel::setRows(const QList<Message> &newestFirst)
{
    if (m_detached)
        return;
    const qsizetype before = m_rows.size();
    beginResetModel();
    m_rows.clear();
    m_uuids.clear();
    m_selected.clear();
    for (const Message &m : newestFirst) {
        // Messages without a uuid are exempt from the duplicate check, so several of them can be
        // kept here.
        if (!m.uuid.isEmpty() && m_uuids.contains(m.uuid))
            continue;
        m_uuids.insert(m.uuid);
        m_rows.append(m);
    }
    endResetModel();
    // Replacing 20 rows with 20 others resets the model but leaves the count alone, so no count
    // signal is sent.
    if (before != m_rows.size())
        emit countChanged();
}

void MessageListModel::clear()
{
    setRows({});
}

// Expects a block already filtered and in newest first order, with a position of either 0 or the
// current row count: anything other than 0 appends.
void MessageListModel::insertBlock(int at, const QList<Message> &block)
{
    if (block.isEmpty())
        return;
    // The last row is inclusive: three messages at position 0 announce rows 0 to 2.
    beginInsertRows(QModelIndex(), at, at + int(block.size()) - 1);
    if (at == 0) {
        QList<Message> rows;
        rows.reserve(block.size() + m_rows.size());
        rows.append(block);
        rows.append(std::move(m_rows));
        m_rows = std::move(rows);
    } else {
        m_rows.append(block);
    }
    for (const Message &m : block)
        m_uuids.insert(m.uuid);
    endInsertRows();
    emit countChanged();
}

int MessageListModel::prependNewer(const QList<Message> &oldestFirst)
{
    if (m_detached)
        return 0;
    const qint64 newest = newestId();
    QList<Message> block; // newest first
    QSet<QString> taken;
    // Walked backwards to turn the oldest first input into the model's order. With newest id 7,
    // incoming ids 6, 8, 9 give the block 9, 8 and a result of 2. No older header needs a signal,
    // as the rows already present keep their older neighbours.
    for (auto it = oldestFirst.crbegin(); it != oldestFirst.crend(); ++it) {
        if (m_uuids.contains(it->uuid) || taken.contains(it->uuid))
            continue;
        if (newest > 0 && it->id <= newest)
            continue;
        taken.insert(it->uuid);
        block.append(*it);
    }
    insertBlock(0, block);
    return int(block.size());
}

int MessageListModel::appendOlder(const QList<Message> &newestFirst)
{
    if (m_detached)
        return 0;
    const qint64 oldest = oldestId();
    QList<Message> block;
    QSet<QString> taken;
    for (const Message &m : newestFirst) {
        if (m_uuids.contains(m.uuid) || taken.contains(m.uuid))
            continue;
        // An oldest id of 0, as in an empty model, switches the id limit off. With oldest id 5,
        // incoming ids 6, 4, 3 append 4 and 3.
        if (oldest > 0 && m.id >= oldest)
            continue;
        taken.insert(m.uuid);
        block.append(m);
    }
    // Taken before the insertion, because this row gains an older neighbour and its header may
    // disappear. It is -1 for an empty model, which headerChanged ignores.
    const qsizetype formerOldest = m_rows.size() - 1;
    insertBlock(int(m_rows.size()), block);
    if (!block.isEmpty())
        headerChanged(formerOldest);
    return int(block.size());
}

int MessageListModel::indexOf(const QString &uuid) const
{
    // The set answers for messages that are not loaded without scanning the rows.
    if (!m_uuids.contains(uuid))
        return -1;
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).uuid == uuid)
            return int(i);
    return -1;
}

void MessageListModel::rowChanged(int row, const QList<int> &roles)
{
    const QModelIndex idx = index(row);
    emit dataChanged(idx, idx, roles);
}

bool MessageListModel::setStatus(const QString &uuid, MessageStatus::Value status)
{
    const int row = indexOf(uuid);
    if (row < 0)
        return false;
    m_rows[row].status = status;
    // MessageRole is included because it carries the whole message, status and all.
    rowChanged(row, {MessageRole, StatusRole});
    return true;
}

bool MessageListModel::setContent(const QString &uuid, const QString &content)
{
    const int row = indexOf(uuid);
    if (row < 0)
        return false;
    Message &m = m_rows[row];
    m.content = content;
    // Cleared first so that content which is not a JSON object leaves an empty body, not the one
    // decoded from the former content.
    m.body = {};
    if (Message::hasBody(m.type)) {
        const QJsonDocument doc = QJsonDocument::fromJson(content.toUtf8());
        if (doc.isObject())
            m.body = doc.object();
    }
    rowChanged(row, {MessageRole, DataRole, Qt::DisplayRole});
    return true;
}

bool MessageListModel::removeUuid(const QString &uuid)
{
    const int row = indexOf(uuid);
    if (row < 0)
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    m_uuids.remove(uuid);
    m_selected.remove(uuid);
    endRemoveRows();
    // The row before the removed one now has a different older neighbour. Removing row 0 passes
    // -1, which is ignored.
    headerChanged(row - 1);
    emit countChanged();
    return true;
}

bool MessageListModel::setSelected(const QString &uuid, bool selected)
{
    const int row = indexOf(uuid);
    if (row < 0)
        return false;
    // True means that the message is loaded, not that the tick changed; an unchanged tick sends no
    // signal.
    if (m_selected.contains(uuid) == selected)
        return true;
    if (selected)
        m_selected.insert(uuid);
    else
        m_selected.remove(uuid);
    rowChanged(row, {SelectedRole});
    return true;
}

void MessageListModel::clearSelection()
{
    if (m_selected.isEmpty())
        return;
    // The set is emptied before any signal goes out, so a view that reads SelectedRole in response
    // already gets false.
    const QSet<QString> was = std::exchange(m_selected, {});
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (was.contains(m_rows.at(i).uuid))
            rowChanged(int(i), {SelectedRole});
    }
}

QList<Message> MessageListModel::takeSelected()
{
    QList<Message> taken;
    const auto ticked = [this](qsizetype i) { return m_selected.contains(m_rows.at(i).uuid); };
    // From the end, one contiguous block at a time.
    qsizetype i = m_rows.size() - 1;
    // Working from the end keeps the indexes still to be visited valid. With rows 1, 2 and 4
    // ticked, row 4 goes first, then 1 to 2 as one block.
    while (i >= 0) {
        if (!ticked(i)) {
            --i;
            continue;
        }
        const qsizetype last = i;
        while (i >= 0 && ticked(i))
            --i;
        const qsizetype first = i + 1;
        beginRemoveRows(QModelIndex(), int(first), int(last));
        for (qsizetype k = last; k >= first; --k) {
            // Rows are met oldest first, so prepending restores the list order in the result.
            taken.prepend(m_rows.at(k));
            m_uuids.remove(m_rows.at(k).uuid);
            m_selected.remove(m_rows.at(k).uuid);
            m_rows.removeAt(k);
        }
        endRemoveRows();
        headerChanged(first - 1);
    }
    if (!taken.isEmpty())
        emit countChanged();
    return taken;
}

void MessageListModel::headerChanged(qsizetype row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const QModelIndex idx = index(int(row));
    emit dataChanged(idx, idx, {TimeHeaderRole});
}

void MessageListModel::refreshTimeHeaders()
{
    // An empty model has no first or last index to signal.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {TimeHeaderRole});
}

bool MessageListModel::canShowTime(const QString &time, const QString &olderTime)
{
    // Month 0 and day 0 roll back into the year before: the far past.
    static const QDateTime zero(QDate(-1, 11, 30), QTime(0, 0));
    const auto parse = [](const QString &text) {
        if (text.isNull() || text == QLatin1String("0000-00-00 00:00:00"))
            return zero;
        const QDateTime t = parseTimeText(text);
        return t.isValid() ? t : QDateTime::currentDateTime();
    };
    // Division truncates toward zero: 299 seconds give 4 minutes and no header, 300 give 5 and a
    // header. The absolute value makes the result the same when the neighbour has the later time.
    const qint64 minutes = parse(olderTime).secsTo(parse(time)) / 60;
    return qAbs(minutes) >= 5;
}
