// The store's database: one SQLite file in the data folder (WAL, synchronous=FULL).
// The in-memory state stays the working copy; every change is written into an open
// transaction and made durable by commit(). Records handed out as writable pointers
// (users, groups, sessions, messages) are compared with what was last written and
// rewritten when they differ.
#include "ServiceStore.h"

#include "crypto/Crypto.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QJsonDocument>

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <functional>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace Service {

namespace {

// Index i takes the schema from version i to i + 1; all pending steps run in one
// transaction.
const char *const kMigrations[] = {
    R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE users(id TEXT PRIMARY KEY, username TEXT NOT NULL, name TEXT, avatar TEXT, phone TEXT,
  country_num TEXT, homepage TEXT, bio TEXT, password_hash BLOB, money REAL, frozen REAL, settings TEXT,
  notice_count INTEGER, show_notice_num INTEGER);
CREATE TABLE user_keys(user_id TEXT PRIMARY KEY, public_pem BLOB, private_pem BLOB);
CREATE TABLE remarks(owner_id TEXT, other_id TEXT, name TEXT, tag TEXT, phone TEXT, remark TEXT,
  is_top INTEGER, remind INTEGER, PRIMARY KEY(owner_id, other_id));
CREATE TABLE blacklist(owner_id TEXT, position INTEGER, other_id TEXT, PRIMARY KEY(owner_id, position));
CREATE TABLE notices(owner_id TEXT, position INTEGER, record TEXT, PRIMARY KEY(owner_id, position));
CREATE TABLE friendships(user_id TEXT, position INTEGER, friend_id TEXT, PRIMARY KEY(user_id, position));
CREATE TABLE chat_groups(id TEXT PRIMARY KEY, title TEXT, avatar TEXT, owner_id TEXT, stop_chat INTEGER,
  allow_invite INTEGER, need_validate INTEGER, can_add_friend INTEGER, dissolved INTEGER, max_members INTEGER);
CREATE TABLE group_members(group_id TEXT, position INTEGER, user_id TEXT, role TEXT,
  PRIMARY KEY(group_id, position));
CREATE TABLE member_prefs(group_id TEXT, user_id TEXT, nick TEXT, remark_title TEXT, remind INTEGER,
  is_top INTEGER, show_nick INTEGER, muted INTEGER, PRIMARY KEY(group_id, user_id));
CREATE TABLE sessions(token_hash TEXT PRIMARY KEY, user_id TEXT, device_id TEXT, device_name TEXT,
  client_md5 TEXT, device_record_id TEXT, system TEXT, created TEXT, last_seen TEXT);
CREATE TABLE messages(uuid TEXT PRIMARY KEY, sender_id TEXT, peer_id TEXT, group_id TEXT, type TEXT,
  data TEXT, quote_id TEXT, time TEXT, recalled INTEGER);
CREATE TABLE queue(seq INTEGER PRIMARY KEY, user_id TEXT, response INTEGER, uuid TEXT, item TEXT);
CREATE INDEX queue_by_user ON queue(user_id, seq);
CREATE TABLE files(id TEXT PRIMARY KEY, name TEXT, path TEXT, content_type TEXT, size INTEGER);
CREATE TABLE content(key TEXT PRIMARY KEY, value TEXT);
)sql",
};
// open() runs kMigrations[v] for each v below kSchemaVersion, so the array must hold exactly one
// script per version. Adding a script means raising the constant in the same change, or the build
// stops here.
static_assert(std::size(kMigrations) == Store::kSchemaVersion);

// readBack() parses dates with the same Qt::ISODateWithMs format, so the two must change together.
QString dateText(const QDateTime &d)
{
    return d.toString(Qt::ISODateWithMs);
}

// Serialises the stored fields of a user into bytes that writeDirty() compares with the bytes kept
// from the last write. A stored field left out here would not be written when it is the only one
// that changed. The id is missing because it is the key the image is kept under.
QByteArray userImage(const User &u)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << u.username << u.name << u.avatar << u.phone << u.countryNum << u.homepage << u.bio << u.passwordHash << u.money
      << u.frozen << u.noticeCount << u.showNoticeNum << u.blacklist;
    // Sorted so that equal settings give equal bytes, whatever order the container lists its keys
    // in.
    QStringList keys = u.settings.keys();
    keys.sort();
    for (const QString &k : std::as_const(keys))
        s << k << u.settings.value(k);
    keys = u.contacts.keys();
    keys.sort();
    for (const QString &k : std::as_const(keys)) {
        const ContactPrefs &c = u.contacts[k];
        s << k << c.name << c.tag << c.phone << c.remark << c.isTop << c.remind;
    }
    s << QJsonDocument(u.notices).toJson(QJsonDocument::Compact);
    return out;
}

// The counterpart of userImage() for groups. The order of the members counts as content, because
// it is stored as a position; the admins and prefs are sorted since their order means nothing.
QByteArray groupImage(const Group &g)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s << g.title << g.avatar << g.ownerId << g.members << g.stopChat << g.allowInvite << g.needValidate
      << g.canAddFriend << g.dissolved << g.maxMembers;
    QStringList keys(g.admins.cbegin(), g.admins.cend());
    keys.sort();
    s << keys;
    keys = g.prefs.keys();
    keys.sort();
    for (const QString &k : std::as_const(keys)) {
        const MemberPrefs &p = g.prefs[k];
        s << k << p.nick << p.remarkTitle << p.remind << p.isTop << p.showNick << p.muted;
    }
    return out;
}

QByteArray sessionImage(const Session &x)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // "Last seen" counts in minutes here: every request moves it, and writing (and
    // syncing) it each time would cost a disk flush per request.
    const qint64 seenMinute = x.lastSeen.isValid() ? x.lastSeen.toSecsSinceEpoch() / 60 : -1;
    // Requests at 12:00:05 and 12:00:55 give the same image and no write; one at 12:01:00 gives a
    // new image. An invalid time becomes -1, which no date after 1970 can produce.
    s << x.userId << x.deviceId << x.deviceName << x.clientMd5 << x.deviceRecordId << x.system << dateText(x.created)
      << seenMinute;
    return out;
}

// The text is fetched before its length, so that the byte count is that of the UTF-8 form. An SQL
// NULL becomes a null QString.
QString colText(sqlite3_stmt *st, int i)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, i)) : QString();
}

// The bytes are copied, since SQLite's pointer only lasts until the statement moves on. NULL and a
// zero-length blob both come back as an empty array.
QByteArray colBlob(sqlite3_stmt *st, int i)
{
    const void *p = sqlite3_column_blob(st, i);
    return p ? QByteArray(static_cast<const char *>(p), sqlite3_column_bytes(st, i)) : QByteArray();
}

bool colBool(sqlite3_stmt *st, int i)
{
    return sqlite3_column_int(st, i) != 0;
}

} // namespace

// What the thread that owns the store shares with the database thread. The mutex guards the queue,
// the ticket counters and the failure state; the statements are used by the database thread while
// it runs and by close() after it has ended.
struct Store::Db
{
    // The key is the address of the SQL text, not its content, so the text must stay in place and
    // unchanged while the database is open. String literals meet this.
    QHash<const char *, sqlite3_stmt *> statements; // the database thread's

    // The database thread: batches are committed one after the other, and whoever
    // waits for a ticket is woken when it is done.
    std::mutex mutex;
    // "wake" tells the database thread of new work or a stop; "done" tells waiting callers that a
    // ticket was finished.
    std::condition_variable wake, done;
    // Each entry is a ticket with its writes, in rising ticket order.
    std::deque<std::pair<qint64, QList<Write>>> queue;
    qint64 submitted = 0;
    // The last ticket dealt with, whether its batch was committed or not; the outcome is in
    // "failed". It does not exceed "submitted", and the two are equal when nothing is outstanding.
    qint64 completed = 0;
    // Stays set until close(): later batches build on the lost one, so they are not written
    // either.
    bool failed = false;
    QString failure;
    bool stop = false;
    std::thread thread;
    // Called on the database thread after each batch, with the mutex released.
    std::function<void()> listener;
};

// The Db object lives as long as the store, not as long as an open database, so tickets also work
// when there is none.
Store::Store() : m_stmts(std::make_unique<Db>()) {}

Store::~Store()
{
    close();
}

// Sessions are looked up and stored under this 64-character hex digest, so the database does not
// contain the token itself.
QString Store::tokenKey(const QString &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// A mark only names a candidate: writeDirty() compares the record with its last image and drops it
// if nothing changed. Marking too often costs a comparison, while a change without a mark is not
// written.
void Store::markUser(const QString &id) const
{
    if (m_db)
        m_dirtyUsers.insert(id);
}

void Store::markGroup(const QString &id) const
{
    if (m_db)
        m_dirtyGroups.insert(id);
}

// The saved images go together with the records. If they stayed, a record in the next database
// could match an image from the previous one and be skipped.
void Store::resetMemory()
{
    m_users.clear();
    m_userIndex.clear();
    m_friends.clear();
    m_groups.clear();
    m_sessions.clear();
    m_messages.clear();
    m_queues.clear();
    m_miniPrograms = {};
    m_workScreen = {};
    m_release = {};
    m_nextUserId = 1;
    m_nextDeviceId = 1;
    m_dirtyUsers.clear();
    m_dirtyGroups.clear();
    m_dirtySessions.clear();
    m_dirtyMessages.clear();
    m_dirtyFriends.clear();
    m_contentDirty = false;
    m_savedUsers.clear();
    m_savedGroups.clear();
    m_savedSessions.clear();
    m_catchUps.clear();
    m_keys.clear();
    m_files.clear();
    m_nextSeq = 1;
}

// Runs SQL without parameters, including a whole migration script of several statements.
// Statements before the failing one have already taken effect, so a caller inside a transaction
// has to roll back.
bool Store::exec(const char *sql, QString *error)
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    const QString why = QString::fromUtf8(message ? message : sqlite3_errmsg(m_db));
    // The message belongs to SQLite and is freed only after it was copied into "why"; freeing null
    // does nothing.
    sqlite3_free(message);
    if (error)
        *error = why;
    return false;
}

// Opens a transaction on the calling thread, which open() uses for the migrations. IMMEDIATE takes
// the write lock at once, so a competing writer shows up here and not halfway through. A failure
// is latched in m_failed, which callers check because nothing is returned.
void Store::begin()
{
    if (!m_db || m_inTransaction || m_failed)
        return;
    QString why;
    if (!exec("BEGIN IMMEDIATE", &why)) {
        m_failed = true;
        m_failure = why;
        return;
    }
    m_inTransaction = true;
}

// Only collects the change in m_batch; SQLite sees it after submit() has passed the batch on. The
// pointer "sql" is kept and later used as a cache key, so pass a string literal. Without a
// database, or after a failure, the change is dropped.
void Store::write(const char *sql, const QVariantList &args)
{
    if (!m_db || m_failed)
        return;
    m_batch.append({sql, args});
}

// Runs one collected write on the database thread. The statement is prepared at its first use and
// kept until close(), so repeated writes only bind new values.
bool Store::step(const char *sql, const QVariantList &args, QString *error)
{
    sqlite3_stmt *st = m_stmts->statements.value(sql);
    if (!st) {
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
            return false;
        }
        m_stmts->statements.insert(sql, st);
    }
    for (int i = 0; i < args.size(); ++i) {
        const QVariant &v = args.at(i);
        // SQLite numbers parameters from 1: args[0] goes to the first question mark.
        const int at = i + 1;
        switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            sqlite3_bind_int64(st, at, v.toLongLong());
            break;
        case QMetaType::Double:
            sqlite3_bind_double(st, at, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            // SQLITE_TRANSIENT makes SQLite take its own copy, because "b" is gone before the
            // statement runs.
            sqlite3_bind_blob(st, at, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QString: {
            const QByteArray b = v.toString().toUtf8();
            sqlite3_bind_text(st, at, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        // A type not listed above is stored as NULL without an error, so a new kind of argument
        // needs its own case.
        default:
            sqlite3_bind_null(st, at);
        }
    }
    // A single step completes an INSERT, UPDATE or DELETE. A statement that returns rows would
    // give SQLITE_ROW here and count as failed.
    const int rc = sqlite3_step(st);
    // The cached statement has to be reset before it can be bound again; clearing the bindings
    // also releases the copies of the last values.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (rc != SQLITE_DONE) {
        *error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    return true;
}

// The loop of the database thread. It takes one job at a time, writes it as one transaction,
// publishes the result and then wakes the waiters. The mutex is not held during the disk work, so
// submitting stays quick while a commit is running.
void Store::runWriter()
{
    Db &d = *m_stmts;
    bool failed = false;
    for (;;) {
        std::pair<qint64, QList<Write>> job;
        {
            std::unique_lock lock(d.mutex);
            d.wake.wait(lock, [&] { return d.stop || !d.queue.empty(); });
            // The wait ends only for work or for a stop, so an empty queue means stop. Jobs still
            // queued when the stop arrives are finished first.
            if (d.queue.empty())
                return;
            job = std::move(d.queue.front());
            d.queue.pop_front();
        }
        QString why;
        // After a failure the remaining jobs are skipped but still marked as completed, so that
        // nobody waits forever. A job without writes needs no transaction, unless open() left one
        // for a new database, which the COMMIT below must then end.
        if (!failed && (!job.second.isEmpty() || m_inTransaction)) {
            bool ok = true;
            // For a new database the transaction is already open. The first job then skips BEGIN,
            // and its COMMIT makes the tables, the schema version and the seed durable together.
            if (!m_inTransaction) {
                ok = exec("BEGIN IMMEDIATE", &why);
                m_inTransaction = ok;
            }
            // The first error stops the batch, and the rollback below undoes the writes before it:
            // a batch is stored whole or not at all.
            for (const Write &w : std::as_const(job.second))
                if (ok)
                    ok = step(w.sql, w.args, &why);
            if (ok)
                ok = exec("COMMIT", &why);
            // No error pointer is passed, so "why" keeps the reason of the original failure.
            if (!ok && m_inTransaction)
                exec("ROLLBACK");
            m_inTransaction = false;
            failed = !ok;
        }
        {
            std::lock_guard lock(d.mutex);
            // Published only after COMMIT has returned, so a waiter cannot see its ticket
            // completed before the data is on disk or the batch has failed.
            d.completed = job.first;
            // Only the first failure is recorded. For the jobs skipped after it "why" is empty and
            // would overwrite the reason.
            if (failed && !d.failed) {
                d.failed = true;
                d.failure = why;
            }
        }
        // Several callers may wait for different tickets, so all are woken and each checks its
        // own.
        d.done.notify_all();
        // As the mutex is free, the listener may ask committedTicket() or failed(). It must not
        // call close() or setCommitListener(): they join this thread, which cannot join itself.
        if (d.listener)
            d.listener();
    }
}

// Lets the database thread work off its queue and joins it. Without a running thread it does
// nothing.
void Store::stopWriter()
{
    Db &d = *m_stmts;
    if (!d.thread.joinable())
        return;
    {
        std::lock_guard lock(d.mutex);
        d.stop = true;
    }
    d.wake.notify_all();
    d.thread.join();
    // The thread has ended, so no lock is needed. Left set, the flag would make the thread started
    // by the next submit() end as soon as its queue is empty.
    d.stop = false;
}

// Turns the marked records into writes, hands the batch to the database thread and returns its
// ticket without waiting. The batch and the dirty sets have no lock, so this and write() belong on
// the one thread that owns the in-memory state.
qint64 Store::submit()
{
    Db &d = *m_stmts;
    // Without a database there is nothing to write: the marks are dropped and the ticket is
    // complete at once, so wait() on it returns immediately.
    if (!m_db) {
        m_dirtyUsers.clear();
        m_dirtyGroups.clear();
        m_dirtySessions.clear();
        m_dirtyMessages.clear();
        m_dirtyFriends.clear();
        m_contentDirty = false;
        std::lock_guard lock(d.mutex);
        d.completed = ++d.submitted;
        return d.submitted;
    }
    // After a failure the records stay marked, but a ticket is still issued and completed.
    if (!m_failed)
        writeDirty();
    // The thread is started by the first submit() and again after stopWriter(). Whatever open()
    // did on this connection happened before, so the two threads do not use the transaction flag
    // at the same time.
    if (!d.thread.joinable())
        d.thread = std::thread([this] { runWriter(); });
    qint64 ticket = 0;
    {
        std::lock_guard lock(d.mutex);
        // The number is drawn and the job queued under one lock, which keeps the queue in ticket
        // order. wait() depends on that order.
        ticket = ++d.submitted;
        d.queue.emplace_back(ticket, std::exchange(m_batch, {}));
    }
    d.wake.notify_one();
    return ticket;
}

// Blocks until the ticket has been dealt with. Batches run in order, so with completed at 7 the
// tickets 5, 6 and 7 are all done.
bool Store::wait(qint64 ticket, QString *error)
{
    Db &d = *m_stmts;
    std::unique_lock lock(d.mutex);
    d.done.wait(lock, [&] { return d.completed >= ticket; });
    // The failure belongs to the store, not to this ticket: once a batch has failed, waiting for
    // any ticket returns false until close(). Copying it into m_failed makes write() and submit()
    // on this side stop collecting changes.
    if (d.failed) {
        m_failed = true;
        m_failure = d.failure;
        if (error)
            *error = m_failure;
        return false;
    }
    return true;
}

// Goes on rising after a failure too, so callers have to ask failed() before they take a ticket as
// stored.
qint64 Store::committedTicket() const
{
    std::lock_guard lock(m_stmts->mutex);
    return m_stmts->completed;
}

// Covers batches that are queued or being written. Changes not yet submitted are reported by
// hasPendingWrites().
bool Store::committing() const
{
    std::lock_guard lock(m_stmts->mutex);
    return m_stmts->completed < m_stmts->submitted;
}

// Looks at the database thread's own flag as well, so a failed batch shows here before any wait()
// has copied it into m_failed.
bool Store::failed(QString *error) const
{
    std::lock_guard lock(m_stmts->mutex);
    if (m_stmts->failed && error)
        *error = m_stmts->failure;
    return m_stmts->failed || m_failed;
}

// The database thread reads the listener without a lock, so it is stopped before the exchange.
// Batches already queued still report to the old listener; the next submit() starts a thread that
// sees the new one.
void Store::setCommitListener(std::function<void()> listener)
{
    stopWriter();
    m_stmts->listener = std::move(listener);
}

// Returns true in two different states. For an existing database the memory is filled from it; for
// a new one *created is true, the memory is empty and a transaction is still open, waiting for the
// first submit(). Both output pointers are written without a check and must not be null.
bool Store::open(const QString &path, bool *created, QString *error)
{
    close();
    resetMemory();
    *created = false;
    auto fail = [&](const QString &why) {
        *error = QStringLiteral("database %1: %2").arg(path, why);
        // Must follow the building of the message: "why" can refer to m_failure itself, which
        // close() clears.
        close();
        return false;
    };
    // It holds every user's private key. SQLite gives the -wal and -shm files the mode of
    // the database, so a new one starts as the owner's alone; older files are narrowed.
    if (!QFile::exists(path)) {
        // This makes a file of zero length, which SQLite accepts as an empty database.
        const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0)
            return fail(QStringLiteral("cannot create"));
        ::close(fd);
    }
    for (const QString &file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
        if (QFile::exists(file) && !QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner))
            return fail(QStringLiteral("cannot make %1 private").arg(file));
    // SQLite usually returns a handle even when opening fails. It is needed for the message and is
    // then released by close() inside fail().
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        return fail(m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("cannot open"));
    QString why;
    // The journal mode cannot be switched inside a transaction, so this comes before begin(). The
    // synchronous setting belongs to the connection and has to be made at every open.
    if (!exec("PRAGMA journal_mode=WAL", &why) || !exec("PRAGMA synchronous=FULL", &why))
        return fail(why);
    // If another connection holds the lock, statements retry for up to 5 seconds before they fail
    // as busy.
    sqlite3_busy_timeout(m_db, 5000);

    // user_version is 0 both in a new file and in a foreign database that never set it; the number
    // of tables tells them apart. With 0 and no tables the file is new, with 0 and 12 tables it is
    // refused.
    int version = 0;
    int tables = 0;
    {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            version = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        st = nullptr;
        if (sqlite3_prepare_v2(m_db, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            tables = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    if (version == 0 && tables > 0)
        return fail(QStringLiteral("not a database of this service"));
    if (version > kSchemaVersion)
        return fail(
            QStringLiteral("made by a newer version (schema %1, this one knows %2)").arg(version).arg(kSchemaVersion));

    // A file at version 1 opened by code with three scripts would run the scripts at index 1 and
    // 2. The loop also ends if begin() failed, since it reports that only through m_failed.
    if (version < kSchemaVersion) {
        begin();
        for (int v = version; v < kSchemaVersion && !m_failed; ++v) {
            if (!exec(kMigrations[v], &why)) {
                exec("ROLLBACK");
                m_inTransaction = false;
                return fail(QStringLiteral("upgrade to schema %1 failed: %2").arg(v + 1).arg(why));
            }
        }
        const QByteArray setVersion = "PRAGMA user_version=" + QByteArray::number(kSchemaVersion);
        if (m_failed || !exec(setVersion.constData(), &why)) {
            exec("ROLLBACK");
            m_inTransaction = false;
            return fail(m_failed ? m_failure : why);
        }
        // A new database stays in this transaction until the seed is in it, so a
        // crash in between leaves an empty file that starts over.
        if (version == 0) {
            *created = true;
            // m_inTransaction stays true on purpose. If the store is closed before anything is
            // submitted, close() rolls back and the next open() finds version 0 and no tables
            // again.
            return true;
        }
        // An upgraded database already has its data, so the new schema is committed before
        // anything is read.
        if (!exec("COMMIT", &why)) {
            m_inTransaction = false;
            return fail(why);
        }
        m_inTransaction = false;
    }
    if (!readBack(&why))
        return fail(why);
    return true;
}

// Brings the store back to "no database"; calling it twice is harmless because m_db is null the
// second time. The records in memory stay until open() resets them.
void Store::close()
{
    if (!m_db)
        return;
    // What was handed over is committed first.
    stopWriter();
    // Changes collected but not submitted are dropped here, so commit() has to come first if they
    // are to be kept.
    m_batch.clear();
    // Still open only if open() created the database and no batch followed.
    if (m_inTransaction)
        exec("ROLLBACK");
    m_inTransaction = false;
    // Statements are finalized before the connection: sqlite3_close() refuses to close while any
    // are left.
    for (sqlite3_stmt *st : std::as_const(m_stmts->statements))
        sqlite3_finalize(st);
    m_stmts->statements.clear();
    sqlite3_close(m_db);
    m_db = nullptr;
    m_failed = false;
    m_failure.clear();
    std::lock_guard lock(m_stmts->mutex);
    m_stmts->failed = false;
    m_stmts->failure.clear();
    m_stmts->queue.clear();
    // Earlier tickets count as done, so nobody blocks on them. "submitted" is not reset, and
    // ticket numbers are therefore not reused for the next database.
    m_stmts->completed = m_stmts->submitted;
}

// Fills the memory that resetMemory() emptied. Users must be read before their remarks, blacklist
// and notices, and groups before their members and prefs, because those rows are attached through
// the index built on the way. After an error the memory may be partly filled; open() then fails.
bool Store::readBack(QString *error)
{
    // Calls "row" once per result row. Any end other than SQLITE_DONE is an error, so a read that
    // breaks off midway is not taken for a short table.
    auto query = [&](const char *sql, const std::function<void(sqlite3_stmt *)> &row) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) {
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
            return false;
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            row(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
            return false;
        }
        return true;
    };
    // Empty or malformed text gives a null document, whose object() and array() are empty.
    auto json = [](const QString &text) { return QJsonDocument::fromJson(text.toUtf8()); };

    int nextUser = 1, nextDevice = 1;
    // From here on "ok" chains the queries: the first failure skips the rest and keeps its
    // message.
    bool ok = query("SELECT key, value FROM meta", [&](sqlite3_stmt *st) {
        const QString key = colText(st, 0);
        if (key == QLatin1String("next_user_id"))
            nextUser = colText(st, 1).toInt();
        else if (key == QLatin1String("next_device_id"))
            nextDevice = colText(st, 1).toInt();
    });
    // Rowid order is the order of first insertion. The upsert in writeDirty() updates a row in
    // place and leaves its rowid alone, so an edit does not move a user in the list.
    ok = ok
         && query(
             "SELECT id, username, name, avatar, phone, country_num, homepage, bio, password_hash, money, frozen, "
             "settings, notice_count, show_notice_num FROM users ORDER BY rowid",
             [&](sqlite3_stmt *st) {
                 User u;
                 u.id = colText(st, 0);
                 u.username = colText(st, 1);
                 u.name = colText(st, 2);
                 u.avatar = colText(st, 3);
                 u.phone = colText(st, 4);
                 u.countryNum = colText(st, 5);
                 u.homepage = colText(st, 6);
                 u.bio = colText(st, 7);
                 u.passwordHash = colBlob(st, 8);
                 u.money = sqlite3_column_double(st, 9);
                 u.frozen = sqlite3_column_double(st, 10);
                 const QJsonObject settings = json(colText(st, 11)).object();
                 for (auto it = settings.begin(); it != settings.end(); ++it)
                     u.settings.insert(it.key(), it.value().toString());
                 u.noticeCount = sqlite3_column_int(st, 12);
                 u.showNoticeNum = colBool(st, 13);
                 // Taken before the append, when the size is the position the user is about to
                 // get: with two users loaded the third gets index 2. It also has to precede the
                 // move, which may empty u.id.
                 m_userIndex.insert(u.id, m_users.size());
                 m_users.append(std::move(u));
             });
    ok = ok
         && query("SELECT owner_id, other_id, name, tag, phone, remark, is_top, remind FROM remarks",
                  [&](sqlite3_stmt *st) {
                      const auto at = m_userIndex.constFind(colText(st, 0));
                      // Rows whose owner is not in the users table are skipped.
                      if (at == m_userIndex.constEnd())
                          return;
                      ContactPrefs c;
                      c.name = colText(st, 2);
                      c.tag = colText(st, 3);
                      c.phone = colText(st, 4);
                      c.remark = colText(st, 5);
                      c.isTop = colBool(st, 6);
                      c.remind = colBool(st, 7);
                      m_users[*at].contacts.insert(colText(st, 1), c);
                  });
    ok = ok && query("SELECT owner_id, other_id FROM blacklist ORDER BY owner_id, position", [&](sqlite3_stmt *st) {
             const auto at = m_userIndex.constFind(colText(st, 0));
             if (at != m_userIndex.constEnd())
                 m_users[*at].blacklist << colText(st, 1);
         });
    ok = ok && query("SELECT owner_id, record FROM notices ORDER BY owner_id, position", [&](sqlite3_stmt *st) {
             const auto at = m_userIndex.constFind(colText(st, 0));
             if (at != m_userIndex.constEnd())
                 m_users[*at].notices.append(json(colText(st, 1)).object());
         });
    // Loading the stored pairs is what keeps userKeys() from making new ones after a restart.
    ok = ok && query("SELECT user_id, public_pem, private_pem FROM user_keys", [&](sqlite3_stmt *st) {
             m_keys.insert(colText(st, 0), qMakePair(colBlob(st, 1), colBlob(st, 2)));
         });
    ok = ok && query("SELECT user_id, friend_id FROM friendships ORDER BY user_id, position", [&](sqlite3_stmt *st) {
             m_friends[colText(st, 0)] << colText(st, 1);
         });
    // Needed only to attach the members and prefs below; unlike users, groups get no lasting index
    // here.
    QHash<QString, qsizetype> groupIndex;
    ok = ok
         && query(
             "SELECT id, title, avatar, owner_id, stop_chat, allow_invite, need_validate, can_add_friend, dissolved, "
             "max_members FROM chat_groups ORDER BY rowid",
             [&](sqlite3_stmt *st) {
                 Group g;
                 g.id = colText(st, 0);
                 g.title = colText(st, 1);
                 g.avatar = colText(st, 2);
                 g.ownerId = colText(st, 3);
                 g.stopChat = colBool(st, 4);
                 g.allowInvite = colBool(st, 5);
                 g.needValidate = colBool(st, 6);
                 g.canAddFriend = colBool(st, 7);
                 g.dissolved = colBool(st, 8);
                 g.maxMembers = sqlite3_column_int(st, 9);
                 groupIndex.insert(g.id, m_groups.size());
                 m_groups.append(std::move(g));
             });
    ok = ok
         && query("SELECT group_id, user_id, role FROM group_members ORDER BY group_id, position",
                  [&](sqlite3_stmt *st) {
                      const auto at = groupIndex.constFind(colText(st, 0));
                      if (at == groupIndex.constEnd())
                          return;
                      Group &g = m_groups[*at];
                      const QString id = colText(st, 1);
                      g.members << id;
                      // The role "owner" is not evaluated: the owner was already set from
                      // chat_groups.
                      if (colText(st, 2) == QLatin1String("admin"))
                          g.admins.insert(id);
                  });
    ok = ok
         && query("SELECT group_id, user_id, nick, remark_title, remind, is_top, show_nick, muted FROM member_prefs",
                  [&](sqlite3_stmt *st) {
                      const auto at = groupIndex.constFind(colText(st, 0));
                      if (at == groupIndex.constEnd())
                          return;
                      MemberPrefs p;
                      p.nick = colText(st, 2);
                      p.remarkTitle = colText(st, 3);
                      p.remind = colBool(st, 4);
                      p.isTop = colBool(st, 5);
                      p.showNick = colBool(st, 6);
                      p.muted = colBool(st, 7);
                      m_groups[*at].prefs.insert(colText(st, 1), p);
                  });
    ok = ok
         && query(
             "SELECT token_hash, user_id, device_id, device_name, client_md5, device_record_id, system, created, "
             "last_seen FROM sessions",
             [&](sqlite3_stmt *st) {
                 Session s;
                 const QString key = colText(st, 0);
                 // The token cannot be recovered from its hash, so the field holds the hash behind
                 // a '#'. The map key is the plain hash, which is what tokenKey() yields for a
                 // client's token.
                 s.token = QLatin1Char('#') + key;
                 s.userId = colText(st, 1);
                 s.deviceId = colText(st, 2);
                 s.deviceName = colText(st, 3);
                 s.clientMd5 = colText(st, 4);
                 s.deviceRecordId = colText(st, 5);
                 s.system = colText(st, 6);
                 s.created = QDateTime::fromString(colText(st, 7), Qt::ISODateWithMs);
                 s.lastSeen = QDateTime::fromString(colText(st, 8), Qt::ISODateWithMs);
                 m_sessions.insert(key, s);
             });
    ok = ok
         && query("SELECT uuid, sender_id, peer_id, group_id, type, data, quote_id, time, recalled FROM messages",
                  [&](sqlite3_stmt *st) {
                      StoredMessage m;
                      m.uuid = colText(st, 0);
                      m.senderId = colText(st, 1);
                      m.peerId = colText(st, 2);
                      m.groupId = colText(st, 3);
                      m.type = colText(st, 4);
                      m.data = colText(st, 5);
                      m.quoteId = colText(st, 6);
                      m.time = colText(st, 7);
                      m.recalled = colBool(st, 8);
                      m_messages.insert(m.uuid, m);
                  });
    ok = ok && query("SELECT seq, user_id, response, uuid, item FROM queue ORDER BY seq", [&](sqlite3_stmt *st) {
             QueueItem q;
             q.seq = sqlite3_column_int64(st, 0);
             q.response = colBool(st, 2);
             q.uuid = colText(st, 3);
             q.data = json(colText(st, 4)).object();
             m_queues[colText(st, 1)].insert(std::move(q));
             // Ends one above the highest number read: with rows 3 and 7 the next is 8, and with
             // an empty queue it stays 1.
             m_nextSeq = std::max(m_nextSeq, sqlite3_column_int64(st, 0) + 1);
         });
    ok = ok && query("SELECT id, name, path, content_type, size FROM files", [&](sqlite3_stmt *st) {
             FileRecord f;
             f.id = colText(st, 0);
             f.name = colText(st, 1);
             f.path = colText(st, 2);
             f.contentType = colText(st, 3).toLatin1();
             f.size = sqlite3_column_int64(st, 4);
             m_files.insert(f.id, f);
         });
    ok = ok && query("SELECT key, value FROM content", [&](sqlite3_stmt *st) {
             const QString key = colText(st, 0);
             const QJsonDocument doc = json(colText(st, 1));
             if (key == QLatin1String("mini_programs"))
                 m_miniPrograms = doc.array();
             else if (key == QLatin1String("work_screen"))
                 m_workScreen = doc.array();
             else if (key == QLatin1String("app_release"))
                 m_release = doc.object();
         });
    if (!ok)
        return false;

    // toInt() gives 0 for text that is not a number, so both counters are held at 1 or more.
    m_nextUserId = std::max(1, nextUser);
    m_nextDeviceId = std::max(1, nextDevice);
    // The images are taken only now because they include contacts, blacklist, notices, members and
    // prefs. Taken before those were loaded, they would differ from the records and cause needless
    // rewrites.
    for (const User &u : std::as_const(m_users))
        m_savedUsers.insert(u.id, userImage(u));
    for (const Group &g : std::as_const(m_groups))
        m_savedGroups.insert(g.id, groupImage(g));
    for (auto it = m_sessions.cbegin(); it != m_sessions.cend(); ++it)
        m_savedSessions.insert(it.key(), sessionImage(*it));
    return true;
}

// Turns the marks into write() calls. Each set is emptied as it is taken, so a mark is used once.
// The saved image is updated when the write is collected, not when it is committed; that works
// because a failed batch ends all writing until the database is closed.
void Store::writeDirty()
{
    const QSet<QString> users = std::exchange(m_dirtyUsers, {});
    for (const QString &id : users) {
        const auto at = m_userIndex.constFind(id);
        if (at == m_userIndex.constEnd())
            continue;
        const User &u = m_users.at(*at);
        QByteArray image = userImage(u);
        // For a user not saved before, value() gives an empty array, which differs from every
        // image, so the user is written.
        if (m_savedUsers.value(id) == image)
            continue;
        QJsonObject settings;
        for (auto it = u.settings.cbegin(); it != u.settings.cend(); ++it)
            settings.insert(it.key(), it.value());
        // An upsert and not INSERT OR REPLACE: replacing would delete the row and give it a new
        // rowid, which changes the order readBack() loads users in.
        write(
            "INSERT INTO users(id, username, name, avatar, phone, country_num, homepage, bio, password_hash, money, "
            "frozen, settings, notice_count, show_notice_num) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?) "
            "ON CONFLICT(id) DO UPDATE SET username=excluded.username, name=excluded.name, avatar=excluded.avatar, "
            "phone=excluded.phone, country_num=excluded.country_num, homepage=excluded.homepage, bio=excluded.bio, "
            "password_hash=excluded.password_hash, money=excluded.money, frozen=excluded.frozen, "
            "settings=excluded.settings, notice_count=excluded.notice_count, show_notice_num=excluded.show_notice_num",
            {u.id, u.username, u.name, u.avatar, u.phone, u.countryNum, u.homepage, u.bio, u.passwordHash, u.money,
             u.frozen, QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact)), u.noticeCount,
             u.showNoticeNum});
        write("DELETE FROM remarks WHERE owner_id=?", {id});
        for (auto it = u.contacts.cbegin(); it != u.contacts.cend(); ++it)
            write(
                "INSERT INTO remarks(owner_id, other_id, name, tag, phone, remark, is_top, remind) VALUES(?,?,?,?,?,?,?,?)",
                {id, it.key(), it->name, it->tag, it->phone, it->remark, it->isTop, it->remind});
        // Lists are deleted and written again as a whole. If a list shrank from three entries to
        // two, rewriting only positions 0 and 1 would leave the old row at position 2.
        write("DELETE FROM blacklist WHERE owner_id=?", {id});
        for (qsizetype i = 0; i < u.blacklist.size(); ++i)
            write("INSERT INTO blacklist(owner_id, position, other_id) VALUES(?,?,?)", {id, i, u.blacklist.at(i)});
        write("DELETE FROM notices WHERE owner_id=?", {id});
        for (qsizetype i = 0; i < u.notices.size(); ++i)
            write("INSERT INTO notices(owner_id, position, record) VALUES(?,?,?)",
                  {id, i, QString::fromUtf8(QJsonDocument(u.notices.at(i).toObject()).toJson(QJsonDocument::Compact))});
        m_savedUsers.insert(id, std::move(image));
    }

    // Friend lists have no saved image, so every marked one is rewritten. An id without a list
    // just loses its rows.
    const QSet<QString> friends = std::exchange(m_dirtyFriends, {});
    for (const QString &id : friends) {
        write("DELETE FROM friendships WHERE user_id=?", {id});
        const QStringList list = m_friends.value(id);
        for (qsizetype i = 0; i < list.size(); ++i)
            write("INSERT INTO friendships(user_id, position, friend_id) VALUES(?,?,?)", {id, i, list.at(i)});
    }

    const QSet<QString> groups = std::exchange(m_dirtyGroups, {});
    // Walks all groups, as there is no index by id; a mark for an id that is not in m_groups has
    // no effect.
    for (const Group &g : std::as_const(m_groups)) {
        if (!groups.contains(g.id))
            continue;
        QByteArray image = groupImage(g);
        if (m_savedGroups.value(g.id) == image)
            continue;
        write(
            "INSERT INTO chat_groups(id, title, avatar, owner_id, stop_chat, allow_invite, need_validate, can_add_friend, "
            "dissolved, max_members) VALUES(?,?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET title=excluded.title, "
            "avatar=excluded.avatar, owner_id=excluded.owner_id, stop_chat=excluded.stop_chat, "
            "allow_invite=excluded.allow_invite, need_validate=excluded.need_validate, "
            "can_add_friend=excluded.can_add_friend, dissolved=excluded.dissolved, max_members=excluded.max_members",
            {g.id, g.title, g.avatar, g.ownerId, g.stopChat, g.allowInvite, g.needValidate, g.canAddFriend, g.dissolved,
             g.maxMembers});
        write("DELETE FROM group_members WHERE group_id=?", {g.id});
        for (qsizetype i = 0; i < g.members.size(); ++i) {
            const QString &m = g.members.at(i);
            // The owner is tested first, so an owner who is also among the admins is stored as
            // "owner". With owner 1, admin 2 and members 1, 2, 3 the roles are owner, admin,
            // member.
            const char *role = m == g.ownerId ? "owner" : g.admins.contains(m) ? "admin" : "member";
            write("INSERT INTO group_members(group_id, position, user_id, role) VALUES(?,?,?,?)",
                  {g.id, i, m, QString::fromLatin1(role)});
        }
        write("DELETE FROM member_prefs WHERE group_id=?", {g.id});
        for (auto it = g.prefs.cbegin(); it != g.prefs.cend(); ++it)
            write(
                "INSERT INTO member_prefs(group_id, user_id, nick, remark_title, remind, is_top, show_nick, muted) "
                "VALUES(?,?,?,?,?,?,?,?)",
                {g.id, it.key(), it->nick, it->remarkTitle, it->remind, it->isTop, it->showNick, it->muted});
        m_savedGroups.insert(g.id, std::move(image));
    }

    const QSet<QString> sessions = std::exchange(m_dirtySessions, {});
    for (const QString &key : sessions) {
        const auto it = m_sessions.constFind(key);
        // A session no longer in memory is passed over; its row is not deleted here.
        if (it == m_sessions.constEnd())
            continue;
        QByteArray image = sessionImage(*it);
        if (m_savedSessions.value(key) == image)
            continue;
        write(
            "INSERT OR REPLACE INTO sessions(token_hash, user_id, device_id, device_name, client_md5, device_record_id, "
            "system, created, last_seen) VALUES(?,?,?,?,?,?,?,?,?)",
            {key, it->userId, it->deviceId, it->deviceName, it->clientMd5, it->deviceRecordId, it->system,
             dateText(it->created), dateText(it->lastSeen)});
        m_savedSessions.insert(key, std::move(image));
    }

    // The recall flag is the only part of a message written here, and only from 0 to 1. The test
    // on recalled=0 leaves a row alone that is already marked.
    const QSet<QString> messages = std::exchange(m_dirtyMessages, {});
    for (const QString &uuid : messages) {
        const auto it = m_messages.constFind(uuid);
        if (it != m_messages.constEnd() && it->recalled)
            write("UPDATE messages SET recalled=1 WHERE uuid=? AND recalled=0", {uuid});
    }

    // One flag covers all three documents, so they are written together.
    if (std::exchange(m_contentDirty, false)) {
        auto text = [](const QJsonDocument &d) { return QString::fromUtf8(d.toJson(QJsonDocument::Compact)); };
        write("INSERT OR REPLACE INTO content(key, value) VALUES('mini_programs', ?)",
              {text(QJsonDocument(m_miniPrograms))});
        write("INSERT OR REPLACE INTO content(key, value) VALUES('work_screen', ?)",
              {text(QJsonDocument(m_workScreen))});
        write("INSERT OR REPLACE INTO content(key, value) VALUES('app_release', ?)", {text(QJsonDocument(m_release))});
    }
    // Tests the sets taken above, since the members are empty by now. The counters travel in the
    // same batch as the users and sessions, so a crash cannot keep a new record and lose the
    // counter that goes with it.
    if (!users.isEmpty() || !sessions.isEmpty()) {
        write("INSERT OR REPLACE INTO meta(key, value) VALUES('next_user_id', ?)", {QString::number(m_nextUserId)});
        write("INSERT OR REPLACE INTO meta(key, value) VALUES('next_device_id', ?)", {QString::number(m_nextDeviceId)});
    }
}

// Tells whether submit() would have something to look at. A marked record counts even if the
// comparison then finds it unchanged.
bool Store::hasPendingWrites() const
{
    return !m_batch.isEmpty() || !m_dirtyUsers.isEmpty() || !m_dirtyGroups.isEmpty() || !m_dirtySessions.isEmpty()
           || !m_dirtyMessages.isEmpty() || !m_dirtyFriends.isEmpty() || m_contentDirty;
}

bool Store::commit(QString *error)
{
    if (m_failed) {
        // What is in memory can no longer be made durable: nothing more is confirmed.
        if (error)
            *error = m_failure;
        return false;
    }
    // Blocks until the batch is on disk or has failed.
    return wait(submit(), error);
}

// Looks in the keys of this database, then in those made by this process, and generates a pair
// only if both miss. The reference points into m_keys and may become invalid when another pair is
// inserted, so copy it before calling again for a different user.
const QPair<QByteArray, QByteArray> &Store::userKeys(const QString &userId)
{
    auto it = m_keys.find(userId);
    if (it != m_keys.end())
        return *it;
    // Made once per user id and process (key generation is slow); kept per database.
    static QHash<QString, QPair<QByteArray, QByteArray>> made;
    auto m = made.find(userId);
    // "made" outlives close(): a second database opened by the same process gets the same pair for
    // the same id.
    if (m == made.end()) {
        const Crypto::KeyPair pair = Crypto::generateKeyPair(2048);
        m = made.insert(userId, qMakePair(pair.publicPem, pair.privatePem));
    }
    // Only collected here; a new pair becomes durable with the next commit.
    write("INSERT OR REPLACE INTO user_keys(user_id, public_pem, private_pem) VALUES(?,?,?)",
          {userId, m->first, m->second});
    return *m_keys.insert(userId, *m);
}

QList<FileRecord> Store::files() const
{
    return m_files.values();
}

// The first record for an id wins and later ones are ignored. The row is collected at once and not
// through a dirty mark, so a change made to the record in memory afterwards would not be stored.
void Store::addFile(const FileRecord &file)
{
    if (m_files.contains(file.id))
        return;
    m_files.insert(file.id, file);
    write("INSERT OR REPLACE INTO files(id, name, path, content_type, size) VALUES(?,?,?,?,?)",
          {file.id, file.name, file.path, QString::fromLatin1(file.contentType), file.size});
}

} // namespace Service
