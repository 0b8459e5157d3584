// kavrel_signin_profile USER_ID CHATS MESSAGES
//
// Writes im_user_<USER_ID>.db into the client's data folder (XDG_DATA_HOME decides
// where): the schema as the client makes it, then CHATS conversations (a quarter of
// them groups with five members) and MESSAGES text messages spread over them, all
// read except the last 2 %. An existing file is replaced.
#include "messaging/db/ImDb.h"
#include "messaging/db/SearchIndex.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <QCoroTask>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace {

void check(sqlite3 *db, int rc)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "signin profile: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

void bindText(sqlite3_stmt *stmt, int index, const QByteArray &text)
{
    sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

QByteArray timeText(qint64 secondsFromStart)
{
    static const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
    return start.addSecs(secondsFromStart).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
}

// Opened and closed by the client's own code: the first time it makes the schema, after
// the fill it indexes the messages the triggers noted, as the client does as they arrive,
// so a sign-in opens a file whose chat-record index is up to date.
QCoro::Task<bool> openOnce()
{
    try {
        co_await ImDb::open();
        co_await ImDb::close();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "signin profile: %s\n", e.what());
        co_return false;
    }
    co_return true;
}

void fill(const QString &path, int chats, int messages)
{
    sqlite3 *db = nullptr;
    check(db, sqlite3_open(QFile::encodeName(path).constData(), &db));
    // The message table's triggers keep the chat-record index.
    SearchIndex::registerTokenizer(db);
    check(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr));
    const int groups = chats / 4;
    sqlite3_stmt *chat = nullptr;
    check(db, sqlite3_prepare_v2(db,
                                 "INSERT INTO chat_list (uuid, user_id, group_id, title, content, time, chat_type, "
                                 "action, remind, is_top, updated_at, refreshed_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
                                 -1, &chat, nullptr));
    sqlite3_stmt *member = nullptr;
    check(db, sqlite3_prepare_v2(db, "INSERT INTO group_chat_user (flag, group_id, user_id, name) VALUES (?,?,?,?)", -1,
                                 &member, nullptr));
    const QByteArray seenUpTo = timeText(qint64(messages) * 98 / 100);
    for (int i = 1; i <= chats; ++i) {
        const bool group = i <= groups;
        // Peers from 1000 up, clear of the demo users.
        const QByteArray id = QByteArray::number(1000 + (group ? i : i - groups));
        const QByteArray when = timeText(qint64(messages) - chats + i);
        bindText(chat, 1, group ? id + "_" : "_" + id);
        bindText(chat, 2, group ? QByteArray() : id);
        bindText(chat, 3, group ? id : QByteArray());
        bindText(chat, 4, "Chat " + QByteArray::number(i));
        bindText(chat, 5, "message text of chat " + QByteArray::number(i));
        bindText(chat, 6, when);
        bindText(chat, 7, group ? "group" : "chat");
        bindText(chat, 8, "receive");
        sqlite3_bind_int(chat, 9, i % 5 != 0);
        sqlite3_bind_int(chat, 10, i % 100 == 0);
        bindText(chat, 11, when);
        bindText(chat, 12, seenUpTo);
        check(db, sqlite3_step(chat));
        sqlite3_reset(chat);
        for (int m = 0; group && m < 5; ++m) {
            const QByteArray user = QByteArray::number(100'000 + m);
            bindText(member, 1, id + "_" + user);
            bindText(member, 2, id);
            bindText(member, 3, user);
            bindText(member, 4, "Member " + user);
            check(db, sqlite3_step(member));
            sqlite3_reset(member);
        }
    }
    sqlite3_stmt *message = nullptr;
    check(db, sqlite3_prepare_v2(db,
                                 "INSERT INTO message_list (uuid, send_user_id, group_id, user_id, content, time, "
                                 "msg_type, action, status, created_at) VALUES (?,?,?,?,?,?,?,?,?,?)",
                                 -1, &message, nullptr));
    for (int n = 0; n < messages; ++n) {
        const int pick = n % chats;
        const bool group = pick < groups;
        const QByteArray id = QByteArray::number(1000 + (group ? pick + 1 : pick + 1 - groups));
        const bool received = n % 2 == 0;
        const QByteArray when = timeText(n);
        bindText(message, 1, "signin-m" + QByteArray::number(n));
        bindText(message, 2, !received ? QByteArray() : group ? QByteArray::number(100'000 + n % 5) : id);
        bindText(message, 3, group ? id : QByteArray());
        bindText(message, 4, group ? QByteArray() : id);
        bindText(message, 5, "message text number " + QByteArray::number(n));
        bindText(message, 6, when);
        bindText(message, 7, "text");
        bindText(message, 8, received ? "receive" : "send");
        sqlite3_bind_int(message, 9, received ? (n % 3 == 0 ? 2 : 3) : 1);
        bindText(message, 10, when);
        check(db, sqlite3_step(message));
        sqlite3_reset(message);
    }
    sqlite3_finalize(chat);
    sqlite3_finalize(member);
    sqlite3_finalize(message);
    check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
    sqlite3_close(db);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The names the client's data folder is made from.
    QCoreApplication::setApplicationName(QStringLiteral("Kavrel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kavrel"));
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s USER_ID CHATS MESSAGES\n", argv[0]);
        return 2;
    }
    const QString userId = QString::fromLocal8Bit(argv[1]);
    const int chats = std::atoi(argv[2]);
    const int messages = std::atoi(argv[3]);
    if (chats < 1 || messages < 0) {
        std::fprintf(stderr, "CHATS must be at least 1 and MESSAGES not negative\n");
        return 2;
    }
    ImDb::setUserIdSource([userId] { return QVariant(userId); });
    const QString path = ImDb::currentPath();
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    if (!QCoro::waitFor(openOnce()))
        return 1;
    fill(path, chats, messages);
    if (!QCoro::waitFor(openOnce()))
        return 1;
    std::printf("%s\n", qPrintable(path));
    return 0;
}
