#pragma once

// Helpers for the database tests: running tasks to completion, building fixture files
// from SQL text, and a comparable description of a schema.

#include "core/Global.h"
#include "messaging/db/ImDb.h"
#include "messaging/db/SearchIndex.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>

#include <sqlite3.h>

#include <sched.h>

#include <exception>
#include <optional>

namespace dbtest {

// The scheduling policy (SCHED_*) of this process's thread with that name, -1 when none
// has it (Linux: /proc).
inline int threadPolicy(const QString &name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || QString::fromUtf8(comm.readAll()).trimmed() != name)
            continue;
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        // The fields after the name in parentheses, from the third on; the policy is the 41st.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 38 ? fields.at(38).toInt() : -1;
    }
    return -1;
}

template<typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T> *value, std::exception_ptr *error)
{
    try {
        *value = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
}

inline QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr *error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
}

// Runs a task to its end on a nested event loop; its exception is thrown here.
template<typename T>
T run(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    QCoro::waitFor(capture(std::move(task), &value, &error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void run(QCoro::Task<> task)
{
    std::exception_ptr error;
    QCoro::waitFor(captureVoid(std::move(task), &error));
    if (error)
        std::rethrow_exception(error);
}

// The error a task ends with; empty text when it succeeds.
template<typename T>
QString errorOf(QCoro::Task<T> task)
{
    try {
        run(std::move(task));
    } catch (const DbError &e) {
        return e.message().isEmpty() ? QStringLiteral("error") : e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Names the database after Global's user record, as a signed-in test sets it. The program
// installs its own source (the account layer); the database has none of its own.
inline void useGlobalUserId()
{
    ImDb::setUserIdSource([] { return QVariant(Global::instance()->userInfo().id); });
}

inline QString dataDir()
{
    return qEnvironmentVariable("KAVREL_SOURCE_DIR") + QStringLiteral("/tests/messaging/data");
}

inline QString appDataDir()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir;
}

inline QString userDbPath(const QString &userId)
{
    return QDir(appDataDir()).filePath(QStringLiteral("im_user_%1.db").arg(userId));
}

// Direct access to a file, beside ImDb's own connection.
class RawDb
{
public:
    explicit RawDb(const QString &path)
    {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr)
            != SQLITE_OK)
            qFatal("cannot open %s", qPrintable(path));
        // Writes to the message table run the chat-record index's triggers.
        SearchIndex::registerTokenizer(m_db);
    }
    ~RawDb() { sqlite3_close(m_db); }
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;

    sqlite3 *handle() const { return m_db; }

    bool exec(const QByteArray &sql)
    {
        char *err = nullptr;
        const int rc = sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK)
            qWarning("sql failed: %s", err ? err : "?");
        sqlite3_free(err);
        return rc == SQLITE_OK;
    }

    // Rows as "a|b|c" texts, NULL as "<null>".
    QStringList rows(const QByteArray &sql) const
    {
        QStringList out;
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
            return {QStringLiteral("<error: %1>").arg(QString::fromUtf8(sqlite3_errmsg(m_db)))};
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList cells;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const unsigned char *text = sqlite3_column_text(stmt, i);
                cells.append(text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QStringLiteral("<null>"));
            }
            out.append(cells.join(QLatin1Char('|')));
        }
        sqlite3_finalize(stmt);
        return out;
    }

    QString value(const QByteArray &sql) const
    {
        const QStringList r = rows(sql);
        return r.isEmpty() ? QString() : r.first();
    }

private:
    sqlite3 *m_db = nullptr;
};

// Writes a fixture database at `path` from one of the SQL files in data/.
inline bool buildFixture(const QString &sqlFile, const QString &path)
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    QFile file(dataDir() + QLatin1Char('/') + sqlFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    RawDb db(path);
    return db.exec(file.readAll());
}

// The schema as sorted lines that do not depend on column order or spelling: each table's
// columns (type, default, key), its unique keys and indexes, and the user version.
inline QStringList describeSchema(const QString &path)
{
    RawDb db(path);
    QStringList lines;
    lines.append(QStringLiteral("user_version=") + db.value("PRAGMA user_version"));
    const QStringList tables = db.rows(
        "SELECT name, lower(sql) LIKE '%autoincrement%' FROM sqlite_master "
        "WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    for (const QString &entry : tables) {
        const QString table = entry.section(QLatin1Char('|'), 0, 0);
        lines.append(table + QStringLiteral(": table autoincrement=") + entry.section(QLatin1Char('|'), 1, 1));
        for (const QString &col :
             db.rows(QStringLiteral("SELECT name, lower(type), ifnull(dflt_value, ''), pk, \"notnull\" "
                                    "FROM pragma_table_info('%1')")
                         .arg(table)
                         .toUtf8())) {
            QStringList parts = col.split(QLatin1Char('|'));
            if (parts.value(2).compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
                parts[2].clear(); // "default NULL" is no default
            lines.append(table
                         + QStringLiteral(": column %1 %2 default=%3 pk=%4 notnull=%5")
                               .arg(parts.value(0), parts.value(1), parts.value(2), parts.value(3), parts.value(4)));
        }
        for (const QString &idx :
             db.rows(QStringLiteral("SELECT l.name, l.\"unique\", l.origin, "
                                    "(SELECT group_concat(name, ',') FROM pragma_index_info(l.name)) "
                                    "FROM pragma_index_list('%1') l")
                         .arg(table)
                         .toUtf8())) {
            const QStringList parts = idx.split(QLatin1Char('|'));
            // Unique keys are named by SQLite itself; compare them by their columns.
            const QString name = parts.value(2) == QLatin1String("u") ? QStringLiteral("<unique key>") : parts.value(0);
            lines.append(table + QStringLiteral(": index %1 unique=%2 (%3)").arg(name, parts.value(1), parts.value(3)));
        }
    }
    lines.sort();
    return lines;
}

} // namespace dbtest
