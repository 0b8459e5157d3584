#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>

using DbRows = QList<QVariantMap>;

// A failed statement or open; `code` is the SQLite result code (0 for faults found before SQLite).
class DbError : public std::runtime_error
{
public:
    DbError(int code, const QString &message)
        : std::runtime_error(message.toStdString()), m_code(code), m_message(message)
    {
    }
    int code() const { return m_code; }
    QString message() const { return m_message; }
    // True for a broken unique key and the other constraint failures.
    bool isConstraint() const;

private:
    int m_code;
    QString m_message;
};

// Rows as value lists in column order: the cheap form for long results.
struct DbTable
{
    QStringList columns;
    QList<QVariantList> rows;
    // With a DbDigests request: one digest of the stored values per row.
    QList<quint64> digests;
    int column(const QString &name) const { return int(columns.indexOf(name)); }
};

// Asks queryTable for a digest of each row's stored values. A row whose digest is already
// known comes back with only the `keep` columns filled: the caller has that row already,
// and turning thousands of unchanged values into texts again is most of a reload's cost.
struct DbDigests
{
    QSet<quint64> known;
    QStringList keep;
};

// One statement of a continue-on-error batch: the new row id (insert) or the number of
// rows changed (update, delete), or the error that skipped it.
struct DbBatchResult
{
    bool ok = false;
    qint64 value = 0;
    int code = 0;
    QString error;
};

// One statement of an all-or-nothing group. With `duplicateSkips`, a row whose unique key
// is taken already is skipped (its result says so) and the group goes on. With
// `afterStoredOnly`, the statement runs only when the one before it did not skip: a
// message's own changes (its conversation row) follow its insert, never a repeat's.
struct DbWrite
{
    QString sql;
    QVariantList args;
    bool duplicateSkips = false;
    bool afterStoredOnly = false;
};

// Arguments of a table query; every value goes through whereArgs.
struct DbSelect
{
    QStringList columns; // empty: all
    QString where;       // "?" placeholders
    QVariantList whereArgs;
    QString orderBy;
    int limit = -1; // -1: none
    int offset = -1;
};

// One statement of a transaction.
struct DbStatement
{
    QString sql;
    QVariantList args;
};

// What a search job sees of the read-only connection (ImDb::search).
class DbReader
{
public:
    virtual ~DbReader() = default;
    virtual DbRows query(const QString &sql, const QVariantList &args = {}) = 0;
    // Whether the chat-record index holds every stored text message yet.
    virtual bool searchIndexReady() = 0;
};

// The one owner of the signed-in user's database. One sqlite3 connection, used only on one
// worker thread; every call hops there and back. Statements are prepared once per text.
//
// Handle states: none (never opened: reads give empty results, writes give nothing),
// open, closed (every statement fails).
class ImDb
{
public:
    static constexpr int schemaVersion = 10;

    // Opens the current user's file unless it is already open. Opening while another
    // user's file is open closes that file first, so no write lands in the wrong file.
    static QCoro::Task<> open();
    // The current user's file path; fails for a user id unfit for a file name.
    static QCoro::Task<QString> initDatabase();
    static QCoro::Task<> close();
    // close() for a caller that cannot await (application exit): blocks until every job
    // queued before it has run and the file is closed.
    static void closeNow();
    // The quit routine (run as the application quits; public for tests): closes the file,
    // resumes every caller still waiting for the worker with a DbError, and fails every
    // later call at once.
    static void endAtExit();
    // Run as the application object goes: closes the file and fails later calls, but
    // resumes nobody, since the engines the callers would reach are gone by then.
    static void closeAtExit();
    // Deletes the current user's file with its journal files, closing it first when open.
    static QCoro::Task<> remove();
    // The current user's file path, now (no await); throws DbError as initDatabase fails.
    static QString currentPath();
    // Deletes that file with its journal files, closing it first when open.
    static QCoro::Task<> removeFile(QString path);

    static QCoro::Task<DbRows> query(const QString &sql, const QVariantList &args = {});
    // Several reads in one trip to the worker, their rows in the order given.
    static QCoro::Task<QList<DbRows>> queries(QList<DbStatement> reads);
    // query() without building a map per row.
    static QCoro::Task<DbTable> queryTable(const QString &sql, const QVariantList &args = {},
                                           const std::optional<DbDigests> &digests = std::nullopt);
    static QCoro::Task<DbRows> getData(const QString &table, const DbSelect &select = {});
    static QCoro::Task<std::optional<qint64>> insert(const QString &table, const QVariantMap &values);
    static QCoro::Task<std::optional<int>> update(const QString &table, const QVariantMap &values, const QString &where,
                                                  const QVariantList &whereArgs = {});
    static QCoro::Task<std::optional<int>> deleteWhere(const QString &table, const QString &where,
                                                       const QVariantList &whereArgs = {});

    // One statement run once per argument list, in one transaction; a failing statement
    // is recorded and the batch goes on.
    static QCoro::Task<QList<DbBatchResult>> insertRows(const QString &sql, const QList<QVariantList> &argLists);
    static QCoro::Task<QList<DbBatchResult>> updateRows(const QString &sql, const QList<QVariantList> &argLists);
    static QCoro::Task<QList<DbBatchResult>> deleteRows(const QString &sql, const QList<QVariantList> &argLists);

    // The statements in one transaction, one flush. Any failure but a skipped duplicate
    // rolls all of them back and is thrown. Empty when no file was ever opened.
    static QCoro::Task<QList<DbBatchResult>> writeGroup(QList<DbWrite> writes);
    // The statement texts insert() and update() run.
    static QString insertSql(const QString &table, const QStringList &columns);
    static QString updateSql(const QString &table, const QStringList &columns, const QString &where);
    // The statements in order, in one transaction: all of them or, when one fails, none
    // (the error is thrown). False when no file is open.
    static QCoro::Task<bool> transaction(QList<DbStatement> statements);

    // Where the signed-in user's id comes from, installed by whoever assembles the program
    // (the account layer); until then no file opens and currentPath() throws.
    static void setUserIdSource(std::function<QVariant()> source);
    // Whether a session is signed in; open() refuses (and closes any open file) when not.
    // Defaults to always.
    static void setSessionCheck(std::function<bool()> check);
    // The file name for a user id: "im_user_<id>.db", "_test_" for an empty id.
    // Throws DbError for an id with anything but letters, digits, "_" and "-".
    static QString fileNameFor(const QVariant &userId);
    // The path of the open file, empty when none is open.
    static QString openPath();
    static bool isOpen();

    // Runs `work` on a read-only connection of its own, on a thread of its own: the
    // write-ahead log lets it read while the worker commits, so a search never holds back
    // storing a message. A later search of the same `kind` supersedes this one: queued, it is
    // skipped; running, it is interrupted. A superseded search gives no rows.
    static QCoro::Task<DbRows> search(QString kind, std::function<DbRows(DbReader &)> work);
    // Whether the chat-record index of the open file is complete (it is filled in the
    // background after an upgrade).
    static QCoro::Task<bool> searchIndexReady();
    // Rows added to the index per step of the background fill (each step one job of the worker).
    static void setSearchFillChunk(int rows);
    // Called on the search thread from the running statement's progress checks (tests).
    static void setSearchProgressHook(std::function<void()> hook);

    // A LIKE pattern that matches `word` literally anywhere (use with ESCAPE '\').
    static QString containsPattern(const QString &word);
    // Throws DbError unless `name` is a plain SQL identifier.
    static void checkIdentifier(const QString &name);
};
