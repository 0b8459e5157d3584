#include "messaging/db/ImDb.h"

#include "core/BackgroundThread.h"
#include "core/PrivateFiles.h"

#include "messaging/db/DbSchema_p.h"
#include "messaging/db/SearchIndex.h"
#include "core/Log.h"
#include "core/SharedRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSemaphore>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <sqlite3.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(Q_OS_LINUX)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <exception>
#include <list>
#include <memory>
#include <numeric>
#include <type_traits>

bool DbError::isConstraint() const
{
    return (m_code & 0xff) == SQLITE_CONSTRAINT;
}

namespace {

// SQLite counts every allocation under one process-wide mutex; the writer and the search
// thread allocating at once then wait for each other. Nothing here reads the counts. Set
// before the library initialises (it refuses later, harmlessly).
[[maybe_unused]] const int g_noMemoryStatus = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

enum class HandleState { None, Open, Closed };

// Everything here is touched only on the thread that owns it (the worker's, or the
// search thread's for the read-only connection).
struct Connection
{
    sqlite3 *db = nullptr;
    QString path;
    HandleState state = HandleState::None;
    QHash<QString, sqlite3_stmt *> statements;
    // The file's triggers note new messages for the chat-record index (see flushIndex).
    bool notesIndex = false;
};

// The connection the current thread owns, noted by each job as it starts.
thread_local const Connection *t_owned = nullptr;

// Debug builds check that a connection is touched on its own thread only.
void assertOwned(const Connection &c)
{
    Q_ASSERT(t_owned == &c);
    Q_UNUSED(c);
}

// Statements differ mostly by their column lists; a runaway variety is flushed.
constexpr qsizetype kMaxCachedStatements = 256;

[[noreturn]] void fail(sqlite3 *db, int rc)
{
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    throw DbError(rc, message);
}

void finalizeAll(Connection &c)
{
    assertOwned(c);
    for (sqlite3_stmt *stmt : std::as_const(c.statements))
        sqlite3_finalize(stmt);
    c.statements.clear();
}

void closeConnection(Connection &c)
{
    if (!c.db)
        return;
    finalizeAll(c);
    sqlite3_close(c.db);
    c.db = nullptr;
    c.state = HandleState::Closed;
}

// Fails for a closed handle; false when there never was one.
bool usable(const Connection &c)
{
    assertOwned(c);
    if (c.state == HandleState::None)
        return false;
    if (c.state == HandleState::Closed || !c.db)
        throw DbError(SQLITE_MISUSE, QStringLiteral("database is closed"));
    return true;
}

void execScript(sqlite3 *db, const char *sql)
{
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(err ? err : sqlite3_errstr(rc));
        sqlite3_free(err);
        throw DbError(rc, message);
    }
}

int userVersion(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
    if (rc != SQLITE_OK)
        fail(db, rc);
    int version = 0;
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        version = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail(db, rc);
    return version;
}

// Brings a file below the current version up to it in one transaction, and adds the
// lookup indexes. A newer build's file is left exactly as it is.
void migrate(sqlite3 *db)
{
    const int stored = userVersion(db);
    if (stored > ImDb::schemaVersion) {
        qCWarning(lcImDb) << "database schema" << stored << "is newer than" << ImDb::schemaVersion
                          << "and is used as it is";
        return;
    }
    execScript(db, "BEGIN IMMEDIATE");
    try {
        const int version = userVersion(db); // another process may have moved it meanwhile
        if (version > ImDb::schemaVersion) {
            execScript(db, "ROLLBACK");
            return;
        }
        if (version == 0) {
            execScript(db, DbSchema::createScript());
        } else if (version < ImDb::schemaVersion) {
            qCInfo(lcImDb).noquote()
                << QStringLiteral("database upgrade: %1 -> %2").arg(version).arg(ImDb::schemaVersion);
            for (const DbSchema::Step &step : DbSchema::upgradeSteps()) {
                if (version < step.below)
                    execScript(db, step.sql);
            }
        }
        execScript(db, DbSchema::indexScript());
        if (version != ImDb::schemaVersion)
            execScript(db, QStringLiteral("PRAGMA user_version = %1").arg(ImDb::schemaVersion).toUtf8().constData());
        execScript(db, "COMMIT");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Opens the file with the settings both connections share; throws on failure.
sqlite3 *openFile(const QString &path, int flags)
{
    sqlite3 *db = nullptr;
    const QByteArray file = QFile::encodeName(path);
    const int rc = sqlite3_open_v2(file.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw DbError(rc, message);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);
    // The conversation list touches one page per conversation for its last message; a
    // cache that holds them saves re-reading them on every reload. Up to 32 MB.
    sqlite3_exec(db, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    return db;
}

DbRows runQuery(Connection &c, const QString &sql, const QVariantList &args);
void flushIndexAlone(Connection &c);

void openOnWorker(Connection &c, const QString &path)
{
    assertOwned(c);
    if (c.state == HandleState::Open && c.path == path)
        return;
    // Another user's file must not stay open under the new user.
    closeConnection(c);

    // SQLite gives its -wal and -shm files the mode of the database file.
    PrivateFiles::createPrivate(path);
    for (const char *suffix : {"-journal", "-wal", "-shm"}) {
        if (QFileInfo::exists(path + QLatin1String(suffix)))
            PrivateFiles::restrict(path + QLatin1String(suffix));
    }
    sqlite3 *db = openFile(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    // A write-ahead log: one sync per commit instead of the rollback journal's several,
    // and readers never wait for a writer. FULL keeps every commit on disk before the
    // message it holds is acknowledged to the service.
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    // A row replaced by a conflicting insert leaves the chat-record index too.
    sqlite3_exec(db, "PRAGMA recursive_triggers = ON", nullptr, nullptr, nullptr);
    try {
        // The triggers that keep the chat-record index run the tokenizer on every write.
        SearchIndex::registerTokenizer(db);
        migrate(db);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    c.db = db;
    c.path = path;
    c.state = HandleState::Open;
    c.notesIndex = false;
    try {
        c.notesIndex = !runQuery(c, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = "
                                                   "'search_pending'"),
                                 {})
                            .isEmpty();
        // Messages written by another program (or an older build of this one) since.
        flushIndexAlone(c);
    } catch (const DbError &e) {
        qCWarning(lcImDb).noquote() << "chat-record index: noted messages not added:" << e.message();
    }
}

sqlite3_stmt *prepare(Connection &c, const QString &sql)
{
    assertOwned(c);
    if (sqlite3_stmt *cached = c.statements.value(sql))
        return cached;
    if (c.statements.size() >= kMaxCachedStatements)
        finalizeAll(c);
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v3(c.db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                      &tail);
    if (rc != SQLITE_OK)
        fail(c.db, rc);
    if (!stmt)
        throw DbError(SQLITE_MISUSE, QStringLiteral("empty statement"));
    // One statement per call: a second one could carry anything.
    if (tail && !QByteArray(tail).trimmed().isEmpty()) {
        sqlite3_finalize(stmt);
        throw DbError(SQLITE_MISUSE, QStringLiteral("more than one statement in one call"));
    }
    c.statements.insert(sql, stmt);
    return stmt;
}

// Leaves a cached statement ready for its next use.
struct StatementUse
{
    sqlite3_stmt *stmt;
    ~StatementUse()
    {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

void bindValue(sqlite3 *db, sqlite3_stmt *stmt, int index, const QVariant &value)
{
    int rc = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(stmt, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
            rc = sqlite3_bind_int(stmt, index, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            rc = sqlite3_bind_int64(stmt, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            rc = sqlite3_bind_blob64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantList:
        case QMetaType::QVariantHash:
        case QMetaType::QJsonObject:
        case QMetaType::QJsonArray: {
            const QByteArray json = QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact);
            rc = sqlite3_bind_text64(stmt, index, json.constData(), sqlite3_uint64(json.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        default: {
            const QByteArray text = value.toString().toUtf8();
            rc = sqlite3_bind_text64(stmt, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        fail(db, rc);
}

void bindAll(sqlite3 *db, sqlite3_stmt *stmt, const QVariantList &args)
{
    const int expected = sqlite3_bind_parameter_count(stmt);
    if (expected != args.size())
        throw DbError(SQLITE_RANGE,
                      QStringLiteral("statement takes %1 arguments, %2 given").arg(expected).arg(args.size()));
    for (int i = 0; i < expected; ++i)
        bindValue(db, stmt, i + 1, args.at(i));
}

QVariant columnValue(sqlite3_stmt *stmt, int i)
{
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)),
                                          sqlite3_column_bytes(stmt, i)));
    case SQLITE_BLOB:
        return QVariant(
            QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, i)), sqlite3_column_bytes(stmt, i)));
    default:
        return QVariant();
    }
}

DbRows stepQuery(Connection &c, const QString &sql, const QVariantList &args, bool &wrote)
{
    sqlite3_stmt *stmt = prepare(c, sql);
    StatementUse use{stmt};
    wrote = !sqlite3_stmt_readonly(stmt);
    bindAll(c.db, stmt, args);
    const int columns = sqlite3_column_count(stmt);
    QStringList names;
    names.reserve(columns);
    for (int i = 0; i < columns; ++i)
        names.append(QString::fromUtf8(sqlite3_column_name(stmt, i)));
    // Filling each map in key order, at its end, spares a search per column.
    QList<int> order(columns);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&names](int a, int b) { return names.at(a) < names.at(b); });
    DbRows rows;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            fail(c.db, rc);
        QVariantMap row;
        for (const int i : std::as_const(order))
            row.insert(row.cend(), names.at(i), columnValue(stmt, i));
        rows.append(std::move(row));
    }
    return rows;
}

DbRows runQuery(Connection &c, const QString &sql, const QVariantList &args)
{
    bool wrote = false;
    DbRows rows = stepQuery(c, sql, args, wrote);
    // A write outside a transaction has committed already: its noted messages follow it.
    if (wrote && c.notesIndex && sqlite3_get_autocommit(c.db))
        flushIndexAlone(c);
    return rows;
}

// A digest of the current row's stored values, read without converting them.
quint64 rowDigest(sqlite3_stmt *stmt, int columns)
{
    size_t h = 0x9e3779b97f4a7c15ULL;
    for (int i = 0; i < columns; ++i) {
        const int type = sqlite3_column_type(stmt, i);
        h = qHash(type, h);
        switch (type) {
        case SQLITE_INTEGER:
            h = qHash(qint64(sqlite3_column_int64(stmt, i)), h);
            break;
        case SQLITE_FLOAT:
            h = qHash(sqlite3_column_double(stmt, i), h);
            break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            const void *data = sqlite3_column_blob(stmt, i);
            h = qHashBits(data, size_t(sqlite3_column_bytes(stmt, i)), h);
            break;
        }
        default:
            break;
        }
    }
    return quint64(h);
}

DbTable runTableQuery(Connection &c, const QString &sql, const QVariantList &args,
                      const std::optional<DbDigests> &digests)
{
    sqlite3_stmt *stmt = prepare(c, sql);
    StatementUse use{stmt};
    bindAll(c.db, stmt, args);
    const int columns = sqlite3_column_count(stmt);
    DbTable table;
    for (int i = 0; i < columns; ++i)
        table.columns.append(QString::fromUtf8(sqlite3_column_name(stmt, i)));
    QList<int> keep;
    if (digests) {
        for (const QString &name : digests->keep) {
            if (const int i = table.column(name); i >= 0)
                keep.append(i);
        }
    }
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            fail(c.db, rc);
        QVariantList row;
        if (digests) {
            const quint64 digest = rowDigest(stmt, columns);
            table.digests.append(digest);
            if (digests->known.contains(digest)) {
                row.resize(columns);
                for (const int i : std::as_const(keep))
                    row[i] = columnValue(stmt, i);
                table.rows.append(std::move(row));
                continue;
            }
        }
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.append(columnValue(stmt, i));
        table.rows.append(std::move(row));
    }
    return table;
}

enum class WriteResult { RowId, Changes };

qint64 stepWrite(Connection &c, sqlite3_stmt *stmt, const QVariantList &args, WriteResult what)
{
    StatementUse use{stmt};
    bindAll(c.db, stmt, args);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        fail(c.db, rc);
    return what == WriteResult::RowId ? qint64(sqlite3_last_insert_rowid(c.db)) : qint64(sqlite3_changes64(c.db));
}

void flushIndex(Connection &c);

// Runs body in one transaction opened with `begin`: the messages its writes noted are
// indexed before the commit, and any failure rolls the whole of it back.
template<typename Body>
auto inTransaction(Connection &c, const char *begin, Body &&body) -> decltype(body())
{
    execScript(c.db, begin);
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            flushIndex(c);
            execScript(c.db, "COMMIT");
        } else {
            auto result = body();
            flushIndex(c);
            execScript(c.db, "COMMIT");
            return result;
        }
    } catch (...) {
        if (!sqlite3_get_autocommit(c.db))
            sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

qint64 runWrite(Connection &c, const QString &sql, const QVariantList &args, WriteResult what)
{
    sqlite3_stmt *stmt = prepare(c, sql);
    if (!c.notesIndex || !sqlite3_get_autocommit(c.db) || sqlite3_stmt_readonly(stmt))
        return stepWrite(c, stmt, args, what);
    // On its own, a write and the index entries of the messages it noted commit together.
    return inTransaction(c, "BEGIN IMMEDIATE", [&] { return stepWrite(c, stmt, args, what); });
}

// Adds the messages the triggers noted to the index, inside the writer's transaction. One
// statement a table: the FTS5 tables write their pending terms out once, at the commit.
void flushIndex(Connection &c)
{
    if (!c.notesIndex || runQuery(c, QStringLiteral("SELECT 1 FROM search_pending LIMIT 1"), {}).isEmpty())
        return;
    for (const QString &sql : SearchIndex::flushStatements())
        stepWrite(c, prepare(c, sql), {}, WriteResult::Changes);
}

// The same in a transaction of its own, after a write that committed by itself.
void flushIndexAlone(Connection &c)
{
    if (!c.notesIndex || runQuery(c, QStringLiteral("SELECT 1 FROM search_pending LIMIT 1"), {}).isEmpty())
        return;
    inTransaction(c, "BEGIN IMMEDIATE", [] {});
}

QList<DbBatchResult> runBatch(Connection &c, const QString &sql, const QList<QVariantList> &argLists, WriteResult what)
{
    if (argLists.isEmpty() || !usable(c))
        return {};
    return inTransaction(c, "BEGIN", [&] {
        QList<DbBatchResult> results;
        results.reserve(argLists.size());
        for (const QVariantList &args : argLists) {
            DbBatchResult result;
            try {
                result.value = runWrite(c, sql, args, what);
                result.ok = true;
            } catch (const DbError &e) {
                result.code = e.code();
                result.error = e.message();
                // Some faults (a full disk, say) end the transaction; the rest cannot go on.
                if (sqlite3_get_autocommit(c.db))
                    throw;
            }
            results.append(std::move(result));
        }
        return results;
    });
}

bool isDuplicate(const DbError &e)
{
    return e.code() == SQLITE_CONSTRAINT_UNIQUE || e.code() == SQLITE_CONSTRAINT_PRIMARYKEY;
}

QList<DbBatchResult> runGroup(Connection &c, const QList<DbWrite> &writes)
{
    if (writes.isEmpty() || !usable(c))
        return {};
    return inTransaction(c, "BEGIN IMMEDIATE", [&] {
        QList<DbBatchResult> results;
        results.reserve(writes.size());
        for (const DbWrite &w : writes) {
            DbBatchResult result;
            if (w.afterStoredOnly && !results.isEmpty() && !results.last().ok) {
                result.error = QStringLiteral("skipped: the write before it was skipped");
                results.append(std::move(result));
                continue;
            }
            const bool insert = w.sql.startsWith(QLatin1String("INSERT"));
            try {
                result.value = runWrite(c, w.sql, w.args, insert ? WriteResult::RowId : WriteResult::Changes);
                result.ok = true;
            } catch (const DbError &e) {
                // A broken unique key undoes only its statement; anything else, the group.
                if (!w.duplicateSkips || !isDuplicate(e) || sqlite3_get_autocommit(c.db))
                    throw;
                result.code = e.code();
                result.error = e.message();
            }
            results.append(std::move(result));
        }
        return results;
    });
}

// The worker: one thread that never expires, so the connection stays on it.
struct Worker
{
    QThreadPool pool;
    Connection connection;
    QMutex mirrorLock; // guards the two fields the UI thread reads
    QString openPath;

    Worker()
    {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
#if defined(__GLIBC__)
        // Result rows are made in this thread's malloc arena and freed on the UI thread.
        // With the default trim threshold the arena hands its top back to the system after
        // every reload and faults it in again on the next one, which doubled the cost of a
        // conversation-list reload. Keeping up to 32 MB of freed memory avoids that.
        mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
#endif
    }

    void publish()
    {
        QMutexLocker lock(&mirrorLock);
        openPath = connection.state == HandleState::Open ? connection.path : QString();
    }
};

// Qt's own locks are not seen by ThreadSanitizer (the library is not built with it): these
// tell it that a job and its result pass between the threads through the pool's queue.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
inline void handedOver(void *at)
{
    __tsan_release(at);
}
inline void takenOver(void *at)
{
    __tsan_acquire(at);
}
#else
inline void handedOver(void *) {}
inline void takenOver(void *) {}
#endif

template<typename T>
struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;
};

// Callers suspended until the worker's result comes back through the event loop (all on
// the UI thread). At exit the loop has stopped and those results never arrive: the
// callers resume with an error instead, so no coroutine stays suspended for good.
struct Waiting
{
    std::coroutine_handle<> handle;
    bool *cancelled;
    QObject *watcher;
};

std::list<Waiting> &waiting()
{
    static std::list<Waiting> list;
    return list;
}

// Set at exit: from then on no call reaches the worker.
bool g_closing = false;

DbError closingError()
{
    return DbError(0, QStringLiteral("the application is closing"));
}

template<typename Stored>
class WorkerResult
{
public:
    explicit WorkerResult(QFuture<Outcome<Stored>> future) : m_future(std::move(future)) {}

    bool await_ready() const { return m_future.isFinished(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        auto *watcher = new QFutureWatcher<Outcome<Stored>>;
        m_entry = waiting().insert(waiting().end(), Waiting{handle, &m_cancelled, watcher});
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [this, watcher, handle] {
            waiting().erase(m_entry);
            watcher->deleteLater();
            handle.resume();
        });
        watcher->setFuture(m_future);
    }

    Outcome<Stored> await_resume()
    {
        if (m_cancelled)
            return {std::nullopt, std::make_exception_ptr(closingError())};
        return m_future.result();
    }

private:
    QFuture<Outcome<Stored>> m_future;
    std::list<Waiting>::iterator m_entry;
    bool m_cancelled = false;
};

Worker &worker()
{
    // Lives for the process; the file is closed when the application object goes.
    static Worker *const w = [] {
        auto *created = new Worker;
        if (QCoreApplication *app = QCoreApplication::instance()) {
            // Waiting callers resume while the views they may call back into still exist;
            // once the application object goes, resuming them could reach a dead engine.
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { ImDb::endAtExit(); });
            qAddPostRoutine(ImDb::closeAtExit);
        }
        return created;
    }();
    return *w;
}

// Runs fn(connection) on the worker and hands its result (or its exception) back here.
template<typename Fn>
auto onWorker(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn, Connection &>>
{
    using T = std::invoke_result_t<Fn, Connection &>;
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    Worker &w = worker();
    if (g_closing)
        throw closingError();
    handedOver(&w);
    QFuture<Outcome<Stored>> future = QtConcurrent::run(&w.pool, [&w, fn = std::move(fn)]() mutable {
        takenOver(&w);
        t_owned = &w.connection;
        core::markBackgroundThread("kavrel-db");
        Outcome<Stored> out;
        try {
            if constexpr (std::is_void_v<T>) {
                fn(w.connection);
                out.value = true;
            } else {
                out.value = fn(w.connection);
            }
        } catch (...) {
            out.error = std::current_exception();
        }
        w.publish();
        handedOver(&w);
        return out;
    });
    Outcome<Stored> out = co_await WorkerResult<Stored>(std::move(future));
    takenOver(&w);
    if (out.error)
        std::rethrow_exception(out.error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*out.value);
}

// The search thread and its read-only connection.
struct Reader
{
    QThreadPool pool;
    Connection connection;
    QMutex lock; // guards `latest`
    // The stop flag of the newest search of each kind.
    QHash<QString, std::shared_ptr<std::atomic<bool>>> latest;
    // The stop flag of the running search, read by the progress check.
    std::atomic<std::atomic<bool> *> current{nullptr};
    std::function<void()> progressHook;

    Reader()
    {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
    }

    void stopAll()
    {
        QMutexLocker locked(&lock);
        for (const auto &flag : std::as_const(latest))
            flag->store(true);
    }
};

Reader &reader()
{
    static Reader *const r = new Reader;
    return *r;
}

// Storing received messages goes first: the search thread runs only on a core the other
// threads leave idle (SCHED_IDLE), or at a lower weight where that policy is refused. At
// nice 4 it still took a third of the cores it shared with the writer.
void lowerSearchPriority()
{
#if defined(Q_OS_LINUX)
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    sched_param param{};
    if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) != 0)
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 4);
#endif
}

// Every thousand virtual-machine steps: a superseded search stops there.
int searchProgress(void *arg)
{
    auto *r = static_cast<Reader *>(arg);
    if (r->progressHook)
        r->progressHook();
    const std::atomic<bool> *stop = r->current.load();
    return stop && stop->load() ? 1 : 0;
}

void closeReaderConnection(Reader &r)
{
    closeConnection(r.connection);
    r.connection.state = HandleState::None;
    r.connection.path.clear();
}

// Follows the worker's file: opens it read-only, or closes when none is open.
void followOpenFile(Reader &r, const QString &path)
{
    Connection &c = r.connection;
    if (c.state == HandleState::Open && c.path == path)
        return;
    closeReaderConnection(r);
    if (path.isEmpty())
        return;
    sqlite3 *db = openFile(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    // Searches read much of the file: mapped, its pages are not copied into the cache.
    sqlite3_exec(db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
    try {
        SearchIndex::registerTokenizer(db);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_progress_handler(db, 1000, searchProgress, &r);
    c.db = db;
    c.path = path;
    c.state = HandleState::Open;
}

bool indexComplete(Connection &c)
{
    try {
        // Messages noted but not added (written by another program): not complete either.
        const DbRows rows = runQuery(c, QStringLiteral("SELECT filled >= upto AND NOT EXISTS (SELECT 1 FROM "
                                                       "search_pending) AS ready FROM search_state"),
                                     {});
        return !rows.isEmpty() && rows.first().value(QStringLiteral("ready")).toBool();
    } catch (const DbError &) {
        return false; // a file without the index
    }
}

class ReaderView final : public DbReader
{
public:
    explicit ReaderView(Connection &c) : m_c(c) {}
    DbRows query(const QString &sql, const QVariantList &args) override { return runQuery(m_c, sql, args); }
    bool searchIndexReady() override { return indexComplete(m_c); }

private:
    Connection &m_c;
};

int g_fillChunk = 2000;

QSet<QString> &filling()
{
    static QSet<QString> paths;
    return paths;
}

// One step of the background fill; true when the index is complete (or the file has none).
bool fillStep(Connection &c, int chunk)
{
    qint64 upto = 0, filled = 0;
    try {
        const DbRows rows = runQuery(c, QStringLiteral("SELECT upto, filled FROM search_state"), {});
        if (rows.isEmpty())
            return true;
        upto = rows.first().value(QStringLiteral("upto")).toLongLong();
        filled = rows.first().value(QStringLiteral("filled")).toLongLong();
    } catch (const DbError &) {
        return true;
    }
    if (filled >= upto)
        return true;
    const qint64 to = qMin(upto, filled + chunk);
    execScript(c.db, "BEGIN IMMEDIATE");
    try {
        for (const QString &sql : SearchIndex::fillStatements())
            runWrite(c, sql, {filled, to}, WriteResult::Changes);
        execScript(c.db, "COMMIT");
    } catch (...) {
        if (!sqlite3_get_autocommit(c.db))
            sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return to >= upto;
}

// Adds the messages stored before the index existed, one small step per job, so the list,
// the chats and received messages are served between the steps.
QCoro::Task<> fillSearchIndex(QString path)
{
    if (filling().contains(path))
        co_return;
    filling().insert(path);
    const int chunk = qMax(1, g_fillChunk);
    try {
        for (;;) {
            auto job = [path, chunk](Connection &c) -> bool {
                if (c.state != HandleState::Open || c.path != path)
                    return true;
                return fillStep(c, chunk);
            };
            if (co_await onWorker(std::move(job)))
                break;
        }
    } catch (...) {
        filling().remove(path);
        // At exit the fill simply stops; the next open goes on from where it was.
        if (g_closing)
            co_return;
        throw;
    }
    filling().remove(path);
}

std::function<QVariant()> &userIdSource()
{
    static std::function<QVariant()> source;
    return source;
}

QString quoted(const QString &identifier)
{
    ImDb::checkIdentifier(identifier);
    return QLatin1Char('`') + identifier + QLatin1Char('`');
}

} // namespace

void ImDb::setUserIdSource(std::function<QVariant()> source)
{
    userIdSource() = std::move(source);
}

namespace {
std::function<bool()> &sessionCheck()
{
    static std::function<bool()> check;
    return check;
}
} // namespace

void ImDb::setSessionCheck(std::function<bool()> check)
{
    sessionCheck() = std::move(check);
}

QString ImDb::fileNameFor(const QVariant &userId)
{
    // JSON numbers arrive as doubles: 42.0 is the user "42".
    QString id = core::idText(userId);
    if (id.isEmpty())
        id = QStringLiteral("_test_");
    // Every received frame asks for the same user's name.
    thread_local QString lastId, lastName;
    if (id == lastId && !lastName.isEmpty())
        return lastName;
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!allowed.match(id).hasMatch())
        throw DbError(0, QStringLiteral("user id unfit for a database file name"));
    lastName = QStringLiteral("im_user_") + id + QStringLiteral(".db");
    lastId = id;
    return lastName;
}

QString ImDb::currentPath()
{
    const auto &source = userIdSource();
    if (!source)
        throw DbError(0, QStringLiteral("no user id source installed"));
    const QString name = fileNameFor(source());
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Every reload of the conversation list opens first; the folder need not be checked each time.
    static QString made;
    if (folder != made && PrivateFiles::makeFolder(folder))
        made = folder;
    return QDir(folder).filePath(name);
}

QCoro::Task<QString> ImDb::initDatabase()
{
    co_return currentPath();
}

QCoro::Task<> ImDb::open()
{
    QString path;
    std::optional<DbError> refused;
    try {
        // Signed out, no file may open: a late write of the last session lands nowhere.
        if (const auto &check = sessionCheck(); check && !check())
            throw DbError(0, QStringLiteral("no session is signed in"));
        path = currentPath();
    } catch (const DbError &e) {
        refused = e;
    }
    if (refused) {
        // Whoever is signed in now has no usable file; the previous user's must not stay open.
        co_await close();
        throw *refused;
    }
    // Already open: no trip to the worker (every received frame asks).
    if (openPath() == path)
        co_return;
    auto job = [path](Connection &c) { openOnWorker(c, path); };
    co_await onWorker(std::move(job));
    core::logged(fillSearchIndex(path), lcImDb(), "chat-record index");
}

namespace {

// The search thread lets go of the file too (after the searches queued before).
void closeReaderSoon()
{
    Reader &r = reader();
    r.stopAll();
    r.pool.start([&r] {
        t_owned = &r.connection;
        closeReaderConnection(r);
    });
}

} // namespace

QCoro::Task<> ImDb::close()
{
    closeReaderSoon();
    auto job = [](Connection &c) { closeConnection(c); };
    co_await onWorker(std::move(job));
}

void ImDb::closeNow()
{
    {
        Reader &r = reader();
        r.stopAll();
        QSemaphore closed;
        r.pool.start([&r, &closed] {
            t_owned = &r.connection;
            closeReaderConnection(r);
            closed.release();
        });
        closed.acquire();
    }
    Worker &w = worker();
    // Queued on the worker and waited for there: QFuture::waitForFinished() would take a
    // job not yet started and run it on this thread, closing the connection under the
    // statement the worker is stepping.
    QSemaphore done;
    w.pool.start([&w, &done] {
        t_owned = &w.connection;
        core::markBackgroundThread("kavrel-db");
        closeConnection(w.connection);
        w.publish();
        done.release();
    });
    done.acquire();
}

void ImDb::closeAtExit()
{
    g_closing = true;
    closeNow();
}

void ImDb::endAtExit()
{
    g_closing = true;
    closeNow();
    while (!waiting().empty()) {
        const Waiting w = waiting().front();
        waiting().pop_front();
        delete w.watcher;
        *w.cancelled = true;
        w.handle.resume();
    }
}

QCoro::Task<> ImDb::remove()
{
    co_await removeFile(currentPath());
}

QCoro::Task<> ImDb::removeFile(QString path)
{
    closeReaderSoon();
    auto job = [path](Connection &c) {
        if (c.state == HandleState::Open && c.path == path)
            closeConnection(c);
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
    };
    co_await onWorker(std::move(job));
}

QString ImDb::openPath()
{
    Worker &w = worker();
    QMutexLocker lock(&w.mirrorLock);
    return w.openPath;
}

bool ImDb::isOpen()
{
    return !openPath().isEmpty();
}

QCoro::Task<DbRows> ImDb::query(const QString &sql, const QVariantList &args)
{
    auto job = [sql, args](Connection &c) -> DbRows {
        if (!usable(c))
            return {};
        return runQuery(c, sql, args);
    };
    co_return co_await onWorker(std::move(job));
}

QCoro::Task<QList<DbRows>> ImDb::queries(QList<DbStatement> reads)
{
    auto job = [reads = std::move(reads)](Connection &c) -> QList<DbRows> {
        QList<DbRows> out;
        out.reserve(reads.size());
        for (const DbStatement &r : reads)
            out.append(usable(c) ? runQuery(c, r.sql, r.args) : DbRows());
        return out;
    };
    co_return co_await onWorker(std::move(job));
}

QCoro::Task<DbTable> ImDb::queryTable(const QString &sql, const QVariantList &args,
                                      const std::optional<DbDigests> &digests)
{
    auto job = [sql, args, digests](Connection &c) -> DbTable {
        if (!usable(c))
            return {};
        return runTableQuery(c, sql, args, digests);
    };
    co_return co_await onWorker(std::move(job));
}

QCoro::Task<DbRows> ImDb::getData(const QString &table, const DbSelect &select)
{
    QString sql = QStringLiteral("SELECT ")
                  + (select.columns.isEmpty() ? QStringLiteral("*") : select.columns.join(QLatin1Char(',')))
                  + QStringLiteral(" FROM ") + quoted(table);
    if (!select.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + select.where;
    if (!select.orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + select.orderBy;
    if (select.limit >= 0 || select.offset >= 0)
        sql += QStringLiteral(" LIMIT %1").arg(select.limit >= 0 ? select.limit : -1);
    if (select.offset >= 0)
        sql += QStringLiteral(" OFFSET %1").arg(select.offset);
    co_return co_await query(sql, select.whereArgs);
}

QCoro::Task<std::optional<qint64>> ImDb::insert(const QString &table, const QVariantMap &values)
{
    const QString sql = insertSql(table, values.keys());
    const QVariantList args = values.values();
    auto job = [sql, args](Connection &c) -> std::optional<qint64> {
        if (!usable(c))
            return std::nullopt;
        return runWrite(c, sql, args, WriteResult::RowId);
    };
    co_return co_await onWorker(std::move(job));
}

QCoro::Task<std::optional<int>> ImDb::update(const QString &table, const QVariantMap &values, const QString &where,
                                             const QVariantList &whereArgs)
{
    const QString sql = updateSql(table, values.keys(), where);
    const QVariantList args = values.values() + whereArgs;
    const bool nothingToSet = values.isEmpty();
    auto job = [sql, args, nothingToSet](Connection &c) -> std::optional<int> {
        if (!usable(c))
            return std::nullopt;
        if (nothingToSet)
            return 0;
        return int(runWrite(c, sql, args, WriteResult::Changes));
    };
    co_return co_await onWorker(std::move(job));
}

QCoro::Task<std::optional<int>> ImDb::deleteWhere(const QString &table, const QString &where,
                                                  const QVariantList &whereArgs)
{
    QString sql = QStringLiteral("DELETE FROM ") + quoted(table);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    auto job = [sql, whereArgs](Connection &c) -> std::optional<int> {
        if (!usable(c))
            return std::nullopt;
        return int(runWrite(c, sql, whereArgs, WriteResult::Changes));
    };
    co_return co_await onWorker(std::move(job));
}

QCoro::Task<QList<DbBatchResult>> ImDb::insertRows(const QString &sql, const QList<QVariantList> &argLists)
{
    auto job = [sql, argLists](Connection &c) { return runBatch(c, sql, argLists, WriteResult::RowId); };
    co_return co_await onWorker(std::move(job));
}

QCoro::Task<QList<DbBatchResult>> ImDb::updateRows(const QString &sql, const QList<QVariantList> &argLists)
{
    auto job = [sql, argLists](Connection &c) { return runBatch(c, sql, argLists, WriteResult::Changes); };
    co_return co_await onWorker(std::move(job));
}

QCoro::Task<QList<DbBatchResult>> ImDb::deleteRows(const QString &sql, const QList<QVariantList> &argLists)
{
    auto job = [sql, argLists](Connection &c) { return runBatch(c, sql, argLists, WriteResult::Changes); };
    co_return co_await onWorker(std::move(job));
}

namespace {

// Statement texts already built and checked, by what they were built from: every stored
// message asks for the same few.
QString builtSql(const QString &key, const std::function<QString()> &build)
{
    thread_local QHash<QString, QString> built;
    const auto it = built.constFind(key);
    if (it != built.cend())
        return *it;
    const QString sql = build();
    if (built.size() >= 256)
        built.clear();
    built.insert(key, sql);
    return sql;
}

} // namespace

QString ImDb::insertSql(const QString &table, const QStringList &columns)
{
    const QString key = QStringLiteral("I\n") + table + QLatin1Char('\n') + columns.join(QLatin1Char('\n'));
    return builtSql(key, [&] {
        QString sql = QStringLiteral("INSERT INTO ") + quoted(table);
        if (columns.isEmpty())
            return sql + QStringLiteral(" DEFAULT VALUES");
        QStringList names;
        for (const QString &column : columns)
            names.append(quoted(column));
        return sql + QStringLiteral(" (") + names.join(QLatin1Char(',')) + QStringLiteral(") VALUES(")
               + QStringList(QList<QString>(columns.size(), QStringLiteral("?"))).join(QLatin1Char(','))
               + QLatin1Char(')');
    });
}

QString ImDb::updateSql(const QString &table, const QStringList &columns, const QString &where)
{
    const QString key = QStringLiteral("U\n") + table + QLatin1Char('\n') + where + QLatin1Char('\n')
                        + columns.join(QLatin1Char('\n'));
    return builtSql(key, [&] {
        QStringList assignments;
        for (const QString &column : columns)
            assignments.append(quoted(column) + QStringLiteral("=?"));
        QString sql = QStringLiteral("UPDATE ") + quoted(table) + QStringLiteral(" SET ")
                      + assignments.join(QLatin1Char(','));
        if (!where.isEmpty())
            sql += QStringLiteral(" WHERE ") + where;
        return sql;
    });
}

QCoro::Task<QList<DbBatchResult>> ImDb::writeGroup(QList<DbWrite> writes)
{
    auto job = [writes = std::move(writes)](Connection &c) { return runGroup(c, writes); };
    co_return co_await onWorker(std::move(job));
}

QString ImDb::containsPattern(const QString &word)
{
    QString escaped = word;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

void ImDb::checkIdentifier(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!plain.match(name).hasMatch())
        throw DbError(SQLITE_MISUSE, QStringLiteral("not a plain column or table name: %1").arg(name));
}

QCoro::Task<bool> ImDb::transaction(QList<DbStatement> statements)
{
    auto job = [statements = std::move(statements)](Connection &c) -> bool {
        if (!usable(c))
            return false;
        inTransaction(c, "BEGIN", [&] {
            for (const DbStatement &st : statements)
                runWrite(c, st.sql, st.args, WriteResult::Changes);
        });
        return true;
    };
    co_return co_await onWorker(std::move(job));
}

QCoro::Task<DbRows> ImDb::search(QString kind, std::function<DbRows(DbReader &)> work)
{
    if (g_closing)
        throw closingError();
    Reader &r = reader();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    {
        QMutexLocker locked(&r.lock);
        std::shared_ptr<std::atomic<bool>> &newest = r.latest[kind];
        if (newest)
            newest->store(true);
        newest = stop;
    }
    const QString path = openPath();
    handedOver(&r);
    QFuture<Outcome<DbRows>> future = QtConcurrent::run(&r.pool, [&r, stop, path, work = std::move(work)] {
        takenOver(&r);
        t_owned = &r.connection;
        core::markBackgroundThread("kavrel-search");
        lowerSearchPriority();
        Outcome<DbRows> out;
        if (stop->load()) {
            out.value = DbRows();
            handedOver(&r);
            return out;
        }
        r.current.store(stop.get());
        try {
            followOpenFile(r, path);
            if (r.connection.state != HandleState::Open) {
                out.value = DbRows();
            } else {
                // One snapshot for all of a search's statements: its counts and rows agree,
                // and the pages it read stay cached between them.
                execScript(r.connection.db, "BEGIN");
                try {
                    ReaderView view(r.connection);
                    out.value = work(view);
                    execScript(r.connection.db, "COMMIT");
                } catch (...) {
                    if (!sqlite3_get_autocommit(r.connection.db))
                        sqlite3_exec(r.connection.db, "ROLLBACK", nullptr, nullptr, nullptr);
                    throw;
                }
            }
        } catch (const DbError &e) {
            if ((e.code() & 0xff) == SQLITE_INTERRUPT)
                out.value = DbRows();
            else
                out.error = std::current_exception();
        } catch (...) {
            out.error = std::current_exception();
        }
        r.current.store(nullptr);
        handedOver(&r);
        return out;
    });
    Outcome<DbRows> out = co_await WorkerResult<DbRows>(std::move(future));
    takenOver(&r);
    if (out.error)
        std::rethrow_exception(out.error);
    co_return std::move(*out.value);
}

QCoro::Task<bool> ImDb::searchIndexReady()
{
    auto job = [](Connection &c) -> bool { return usable(c) && indexComplete(c); };
    co_return co_await onWorker(std::move(job));
}

void ImDb::setSearchFillChunk(int rows)
{
    g_fillChunk = rows;
}

void ImDb::setSearchProgressHook(std::function<void()> hook)
{
    reader().progressHook = std::move(hook);
}
