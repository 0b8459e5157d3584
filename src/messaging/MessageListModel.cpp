#include "messaging/MessageListModel.h"

#include "core/TimeText.h"

namespace {

const QString kId = QStringLiteral("id");
const QString kUuid = QStringLiteral("uuid");
const QString kSelected = QStringLiteral("selected");

qint64 idOf(const QVariantMap &m)
{
    return m.value(kId).toLongLong();
}

} // namespace

MessageListModel::MessageListModel(bool detached, QObject *parent) : QAbstractListModel(parent), m_detached(detached) {}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QVariantMap &m = m_rows.at(index.row());
    switch (role) {
    case MessageRole:
        return m;
    case Qt::DisplayRole:
        return m.value(QStringLiteral("data")).toString();
    case IdRole:
        return m.value(kId);
    case UuidRole:
        return m.value(kUuid);
    case UserIdRole:
        return m.value(QStringLiteral("user_id"));
    case GroupIdRole:
        return m.value(QStringLiteral("group_id"));
    case SendUserIdRole:
        return m.value(QStringLiteral("send_user_id"));
    case ActionRole:
        return m.value(QStringLiteral("action"));
    case DataRole:
        return m.value(QStringLiteral("data"));
    case TypeRole:
        return m.value(QStringLiteral("type"));
    case StatusRole:
        return m.value(QStringLiteral("status"));
    case TimeRole:
        return m.value(QStringLiteral("time"));
    case CreatedAtRole:
        return m.value(QStringLiteral("created_at"));
    case SelectedRole:
        return m.value(kSelected).toBool();
    case TimeHeaderRole: {
        const int older = index.row() + 1;
        const QVariant olderTime = older < m_rows.size() ? m_rows.at(older).value(QStringLiteral("time")) : QVariant();
        if (!canShowTime(m.value(QStringLiteral("time")), olderTime))
            return QString();
        return vymFormatTime2(m.value(QStringLiteral("time")).toString());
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

QVariantMap MessageListModel::get(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : QVariantMap();
}

qint64 MessageListModel::newestId() const
{
    return m_rows.isEmpty() ? 0 : idOf(m_rows.first());
}

qint64 MessageListModel::oldestId() const
{
    return m_rows.isEmpty() ? 0 : idOf(m_rows.last());
}

void MessageListModel::setRows(const QList<QVariantMap> &newestFirst)
{
    if (m_detached)
        return;
    const qsizetype before = m_rows.size();
    beginResetModel();
    m_rows.clear();
    m_uuids.clear();
    for (const QVariantMap &m : newestFirst) {
        const QString uuid = m.value(kUuid).toString();
        if (!uuid.isEmpty() && m_uuids.contains(uuid))
            continue;
        m_uuids.insert(uuid);
        m_rows.append(m);
    }
    endResetModel();
    if (before != m_rows.size())
        emit countChanged();
}

void MessageListModel::clear()
{
    setRows({});
}

void MessageListModel::insertBlock(int at, const QList<QVariantMap> &block)
{
    if (block.isEmpty())
        return;
    beginInsertRows(QModelIndex(), at, at + int(block.size()) - 1);
    if (at == 0) {
        QList<QVariantMap> rows;
        rows.reserve(block.size() + m_rows.size());
        rows.append(block);
        rows.append(std::move(m_rows));
        m_rows = std::move(rows);
    } else {
        m_rows.append(block);
    }
    for (const QVariantMap &m : block)
        m_uuids.insert(m.value(kUuid).toString());
    endInsertRows();
    emit countChanged();
}

int MessageListModel::prependNewer(const QList<QVariantMap> &oldestFirst)
{
    if (m_detached)
        return 0;
    const qint64 newest = newestId();
    QList<QVariantMap> block; // newest first
    QSet<QString> taken;
    for (auto it = oldestFirst.crbegin(); it != oldestFirst.crend(); ++it) {
        const QString uuid = it->value(kUuid).toString();
        if (m_uuids.contains(uuid) || taken.contains(uuid))
            continue;
        if (newest > 0 && idOf(*it) <= newest)
            continue;
        taken.insert(uuid);
        block.append(*it);
    }
    insertBlock(0, block);
    return int(block.size());
}

int MessageListModel::appendOlder(const QList<QVariantMap> &newestFirst)
{
    if (m_detached)
        return 0;
    const qint64 oldest = oldestId();
    QList<QVariantMap> block;
    QSet<QString> taken;
    for (const QVariantMap &m : newestFirst) {
        const QString uuid = m.value(kUuid).toString();
        if (m_uuids.contains(uuid) || taken.contains(uuid))
            continue;
        if (oldest > 0 && idOf(m) >= oldest)
            continue;
        taken.insert(uuid);
        block.append(m);
    }
    const qsizetype formerOldest = m_rows.size() - 1;
    insertBlock(int(m_rows.size()), block);
    if (!block.isEmpty())
        headerChanged(formerOldest);
    return int(block.size());
}

int MessageListModel::indexOf(const QString &uuid) const
{
    if (!m_uuids.contains(uuid))
        return -1;
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).value(kUuid).toString() == uuid)
            return int(i);
    return -1;
}

bool MessageListModel::patch(const QString &uuid, const QVariantMap &values)
{
    const int row = indexOf(uuid);
    if (row < 0)
        return false;
    QVariantMap &m = m_rows[row];
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        m.insert(it.key(), it.value());
    const QModelIndex idx = index(row);
    emit dataChanged(idx, idx);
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
    endRemoveRows();
    headerChanged(row - 1);
    emit countChanged();
    return true;
}

bool MessageListModel::setSelected(const QString &uuid, bool selected)
{
    const int row = indexOf(uuid);
    if (row < 0)
        return false;
    if (m_rows.at(row).value(kSelected).toBool() == selected)
        return true;
    return patch(uuid, {{kSelected, selected}});
}

void MessageListModel::clearSelection()
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).value(kSelected).toBool()) {
            m_rows[i].insert(kSelected, false);
            const QModelIndex idx = index(int(i));
            emit dataChanged(idx, idx);
        }
    }
}

QList<QVariantMap> MessageListModel::takeSelected()
{
    QList<QVariantMap> taken;
    // From the end, one contiguous block at a time.
    qsizetype i = m_rows.size() - 1;
    while (i >= 0) {
        if (!m_rows.at(i).value(kSelected).toBool()) {
            --i;
            continue;
        }
        const qsizetype last = i;
        while (i >= 0 && m_rows.at(i).value(kSelected).toBool())
            --i;
        const qsizetype first = i + 1;
        beginRemoveRows(QModelIndex(), int(first), int(last));
        for (qsizetype k = last; k >= first; --k) {
            taken.prepend(m_rows.at(k));
            m_uuids.remove(m_rows.at(k).value(kUuid).toString());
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
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {TimeHeaderRole});
}

bool MessageListModel::canShowTime(const QVariant &time, const QVariant &olderTime)
{
    // Month 0 and day 0 roll back into the year before: the far past.
    static const QDateTime zero(QDate(-1, 11, 30), QTime(0, 0));
    const auto parse = [](const QVariant &v) {
        if (!v.isValid() || v.isNull())
            return zero;
        const QString text = v.toString();
        if (text == QLatin1String("0000-00-00 00:00:00"))
            return zero;
        const QDateTime t = parseTimeText(text);
        return t.isValid() ? t : QDateTime::currentDateTime();
    };
    const qint64 minutes = parse(olderTime).secsTo(parse(time)) / 60;
    return qAbs(minutes) >= 5;
}
