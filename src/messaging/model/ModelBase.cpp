/*
 * Runs table reads and writes through ImDb and builds the SQL text for batches. Reads narrow step
 * by step: count calls getFirst, which calls getData with limit 1, and getData passes the rows to
 * the subclass's format unless autoFormat is off. The batch methods build their statement first,
 * then hand it over with one argument list per row.
 */
#include "messaging/model/ModelBase.h"

#include "core/Clock.h"

QCoro::Task<DbRows> ModelBase::query(QString sql, QVariantList args) const
{
    co_return co_await ImDb::query(sql, args);
}

QCoro::Task<DbRows> ModelBase::getData(const ModelQuery &q) const
{
    // Everything needed from q is copied here and on the next line, before the first co_await,
    // because the caller's query may be gone when the coroutine resumes.
    const DbSelect select{q.columns, q.where, q.whereArgs, q.orderBy, q.limit, q.offset};
    const bool autoFormat = q.autoFormat;
    const DbRows rows = co_await ImDb::getData(m_table, select);
    co_return autoFormat ? format(rows) : rows;
}

QCoro::Task<DbRows> ModelBase::getData() const
{
    // This overload is no coroutine and returns while the task may still run, so the query it
    // refers to is static.
    static const ModelQuery all;
    return getData(all);
}

QCoro::Task<std::optional<QVariantMap>> ModelBase::getFirst(const QString &where, const ModelFirst &q) const
{
    const ModelQuery one{.columns = q.columns,
                         .where = where,
                         .whereArgs = q.whereArgs,
                         .limit = 1,
                         .offset = 0,
                         .autoFormat = q.autoFormat};
    const DbRows rows = co_await getData(one);
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.first();
}

QCoro::Task<std::optional<QVariantMap>> ModelBase::getFirst(const QString &where) const
{
    static const ModelFirst plain;
    return getFirst(where, plain);
}

QCoro::Task<std::optional<qint64>> ModelBase::insert(QVariantMap values) const
{
    co_return co_await ImDb::insert(m_table, values);
}

QCoro::Task<std::optional<int>> ModelBase::update(QVariantMap values, QString where, QVariantList whereArgs) const
{
    co_return co_await ImDb::update(m_table, values, where, whereArgs);
}

QCoro::Task<std::optional<int>> ModelBase::deleteWhere(QString where, QVariantList whereArgs) const
{
    co_return co_await ImDb::deleteWhere(m_table, where, whereArgs);
}

QCoro::Task<int> ModelBase::count(QString where, QVariantList whereArgs) const
{
    // Formatting is off because the row holds only the count, none of the table columns a
    // subclass's format may look for.
    const ModelFirst first{.whereArgs = whereArgs,
                           .columns = {QStringLiteral("COUNT(*) AS `count`")},
                           .autoFormat = false};
    const auto row = co_await getFirst(where, first);
    co_return row ? row->value(QStringLiteral("count")).toInt() : 0;
}

QString ModelBase::insertRowsSql(const QStringList &columns) const
{
    QStringList quoted;
    for (const QString &column : columns) {
        // Names cannot be bound as parameters, so they are checked before being pasted into the
        // text. Columns uuid and status on message_list give INSERT INTO `message_list`
        // (`uuid`,`status`) VALUES(?,?).
        ImDb::checkIdentifier(column);
        quoted.append(QLatin1Char('`') + column + QLatin1Char('`'));
    }
    ImDb::checkIdentifier(m_table);
    return QStringLiteral("INSERT INTO `") + m_table + QStringLiteral("` (") + quoted.join(QLatin1Char(','))
           + QStringLiteral(") VALUES(") + createParams(columns).join(QLatin1Char(',')) + QLatin1Char(')');
}

QString ModelBase::updateRowsSql(const QString &setText) const
{
    ImDb::checkIdentifier(m_table);
    // setText is pasted as it stands, WHERE included; without a WHERE the statement changes every
    // row of the table.
    return QStringLiteral("UPDATE `") + m_table + QStringLiteral("` SET ") + setText;
}

QString ModelBase::deleteRowsSql() const
{
    ImDb::checkIdentifier(m_table);
    return QStringLiteral("DELETE FROM `") + m_table + QStringLiteral("` WHERE uuid=?");
}

QCoro::Task<QList<DbBatchResult>> ModelBase::insertRows(QStringList columns, QList<QVariantList> valueLists) const
{
    // Each value list must follow the order of columns, since the placeholders carry no names.
    const QString sql = insertRowsSql(columns);
    co_return co_await ImDb::insertRows(sql, valueLists);
}

QCoro::Task<QList<DbBatchResult>> ModelBase::updateRows(QString setText, QList<QVariantList> argLists) const
{
    const QString sql = updateRowsSql(setText);
    co_return co_await ImDb::updateRows(sql, argLists);
}

QCoro::Task<QList<DbBatchResult>> ModelBase::deleteRows(QList<QVariantList> argLists) const
{
    const QString sql = deleteRowsSql();
    co_return co_await ImDb::deleteRows(sql, argLists);
}

QStringList ModelBase::createParams(const QStringList &columns)
{
    return QStringList(QList<QString>(columns.size(), QStringLiteral("?")));
}

QString ModelBase::now()
{
    return Clock::instance()->now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
