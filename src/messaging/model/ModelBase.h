#pragma once

#include "messaging/db/ImDb.h"

#include <QCoroTask>

#include <optional>

// Named arguments of ModelBase::getData.
struct ModelQuery
{
    QStringList columns;
    QString where;
    QVariantList whereArgs;
    QString orderBy;
    int limit = -1;
    int offset = -1;
    bool autoFormat = true;
};

// Named arguments of ModelBase::getFirst.
struct ModelFirst
{
    QVariantList whereArgs;
    QStringList columns;
    bool autoFormat = true;
};

// A row that cannot be turned into its map (a stored JSON text that does not parse).
class FormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The gateway to one table of the user's database. Subclasses name the table and turn
// rows into the maps the rest of the system passes around. A model must outlive the calls
// made on it; all of them share ImDb's one connection.
class ModelBase
{
public:
    explicit ModelBase(QString table) : m_table(std::move(table)) {}
    virtual ~ModelBase() = default;

    const QString &table() const { return m_table; }

    virtual DbRows format(const DbRows &rows) const = 0;

    QCoro::Task<DbRows> query(QString sql, QVariantList args = {}) const;
    // Coroutines here take their arguments by reference and read them before their first
    // suspension (tasks start at once), so temporaries are safe; g++ 12 mishandles
    // aggregates passed by value to coroutines.
    QCoro::Task<DbRows> getData(const ModelQuery &q) const;
    QCoro::Task<DbRows> getData() const;
    // getData with limit 1: the first row, or nothing.
    QCoro::Task<std::optional<QVariantMap>> getFirst(const QString &where, const ModelFirst &q) const;
    QCoro::Task<std::optional<QVariantMap>> getFirst(const QString &where) const;
    QCoro::Task<std::optional<qint64>> insert(QVariantMap values) const;
    QCoro::Task<std::optional<int>> update(QVariantMap values, QString where, QVariantList whereArgs = {}) const;
    QCoro::Task<std::optional<int>> deleteWhere(QString where, QVariantList whereArgs = {}) const;
    // Matching rows; 0 when there are none (or no database yet).
    QCoro::Task<int> count(QString where = {}, QVariantList whereArgs = {}) const;

    // Batches in one transaction, continuing past rows that fail.
    QCoro::Task<QList<DbBatchResult>> insertRows(QStringList columns, QList<QVariantList> valueLists) const;
    // `setText` is what follows SET, e.g. "status=? WHERE uuid=?".
    QCoro::Task<QList<DbBatchResult>> updateRows(QString setText, QList<QVariantList> argLists) const;
    // Each argument list holds one message id ("uuid").
    QCoro::Task<QList<DbBatchResult>> deleteRows(QList<QVariantList> argLists) const;

    // The statement texts of the three batches, for writes that join a larger transaction.
    QString insertRowsSql(const QStringList &columns) const;
    QString updateRowsSql(const QString &setText) const;
    QString deleteRowsSql() const;

    static QStringList createParams(const QStringList &columns);

    // The local time as stored: "yyyy-MM-dd HH:mm:ss".
    static QString now();

private:
    QString m_table;
};
