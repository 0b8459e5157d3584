#include "messaging/db/SearchIndex.h"

#include "messaging/db/ImDb.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace {

// One character as SQLite's LIKE reads it: a lead byte takes every continuation byte that
// follows, and overlong forms, surrogates and U+FFFE/FFFF read as U+FFFD. Bytes that cannot
// be read as UTF-8 still give a character, as they do to LIKE.
unsigned readChar(const unsigned char *&p, const unsigned char *end)
{
    unsigned c = *p++;
    if (c < 0xc0)
        return c;
    static const unsigned char mask[] = {0x1f, 0x0f, 0x07, 0x03, 0x01, 0x00};
    c &= c < 0xe0 ? mask[0] : c < 0xf0 ? mask[1] : c < 0xf8 ? mask[2] : c < 0xfc ? mask[3] : c < 0xfe ? mask[4] : mask[5];
    while (p < end && (*p & 0xc0) == 0x80)
        c = (c << 6) + (0x3f & *p++);
    if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
        c = 0xFFFD;
    return c;
}

// The bytes a character takes in a token: ASCII letters lowercased (LIKE's case rule), any
// other value in the (prefix-free) UTF-8 form of its number.
int putChar(unsigned c, char *out)
{
    if (c < 0x80) {
        out[0] = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xc0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3f));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xe0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3f));
        out[2] = char(0x80 | (c & 0x3f));
        return 3;
    }
    if (c < 0x200000) {
        out[0] = char(0xf0 | (c >> 18));
        out[1] = char(0x80 | ((c >> 12) & 0x3f));
        out[2] = char(0x80 | ((c >> 6) & 0x3f));
        out[3] = char(0x80 | (c & 0x3f));
        return 4;
    }
    // Values no real text holds: a lead byte of their own, then the number.
    out[0] = char(0xfe);
    out[1] = char(c >> 24);
    out[2] = char(c >> 16);
    out[3] = char(c >> 8);
    out[4] = char(c);
    return 5;
}

// Which tokens a table's tokenizer emits.
enum class Mode { Pairs, Chars };

struct Tokenizer
{
    Mode mode;
};

Tokenizer g_pairs{Mode::Pairs}, g_chars{Mode::Chars};

int tokenizerCreate(void *context, const char **, int nArg, Fts5Tokenizer **out)
{
    if (nArg != 0)
        return SQLITE_ERROR;
    *out = reinterpret_cast<Fts5Tokenizer *>(context);
    return SQLITE_OK;
}

void tokenizerDelete(Fts5Tokenizer *) {}

using TokenFn = int (*)(void *, int, const char *, int, int, int);

// The pairs table: the pair starting at each character but the last (a text of one
// character gives no token). The characters table: each character.
int tokenize(Fts5Tokenizer *self, void *ctx, int, const char *text, int size, TokenFn token)
{
    const Mode mode = reinterpret_cast<Tokenizer *>(self)->mode;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + size;
    // LIKE stops at a NUL.
    if (const void *nul = std::memchr(p, 0, size_t(size)))
        end = static_cast<const unsigned char *>(nul);
    char buf[10];
    if (mode == Mode::Chars) {
        while (p < end) {
            const int start = int(reinterpret_cast<const char *>(p) - text);
            const int len = putChar(readChar(p, end), buf);
            if (const int rc = token(ctx, 0, buf, len, start, int(reinterpret_cast<const char *>(p) - text));
                rc != SQLITE_OK)
                return rc;
        }
        return SQLITE_OK;
    }
    if (p == end)
        return SQLITE_OK;
    int startPrev = 0;
    int lenPrev = putChar(readChar(p, end), buf);
    while (p < end) {
        const int start = int(reinterpret_cast<const char *>(p) - text);
        const int len = putChar(readChar(p, end), buf + lenPrev);
        const int stop = int(reinterpret_cast<const char *>(p) - text);
        if (const int rc = token(ctx, 0, buf, lenPrev + len, startPrev, stop); rc != SQLITE_OK)
            return rc;
        std::memmove(buf, buf + lenPrev, size_t(len));
        lenPrev = len;
        startPrev = start;
    }
    return SQLITE_OK;
}

fts5_api *fts5Api(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK)
        return nullptr;
    sqlite3_bind_pointer(stmt, 1, reinterpret_cast<void *>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return api;
}

} // namespace

namespace SearchIndex {

void registerTokenizer(sqlite3 *db)
{
    fts5_api *api = fts5Api(db);
    if (!api)
        throw DbError(SQLITE_ERROR, QStringLiteral("full-text search is not available"));
    fts5_tokenizer tokenizer{tokenizerCreate, tokenizerDelete, tokenize};
    for (auto [name, context] : {std::pair{"kavrel_pairs", &g_pairs}, std::pair{"kavrel_chars", &g_chars}}) {
        const int rc = api->xCreateTokenizer(api, name, context, &tokenizer, nullptr);
        if (rc != SQLITE_OK)
            throw DbError(rc, QStringLiteral("cannot register the search tokenizer"));
    }
}

QString keywordOf(const QString &word)
{
    const qsizetype nul = word.indexOf(QChar(0));
    return nul < 0 ? word : word.left(nul);
}

int charCount(const QString &word)
{
    const QByteArray bytes = word.toUtf8();
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const unsigned char *end = p + bytes.size();
    int n = 0;
    while (p < end && *p) {
        readChar(p, end);
        ++n;
    }
    return n;
}

QString matchExpression(const QString &word)
{
    QString quoted = keywordOf(word);
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString tableFor(const QString &word)
{
    return charCount(word) == 1 ? QStringLiteral("message_chars") : QStringLiteral("message_search");
}

// A message belongs to a chat key: (group_id, '') in a group, ('', user_id) one to one.
// Messages no conversation can pair with (no group_id, or neither id) are not indexed,
// nor any message but text ones.
#define KAVREL_SEARCHABLE(m) \
    m ".msg_type = 'text' AND " m ".content IS NOT NULL AND " m ".group_id IS NOT NULL AND (" m \
    ".group_id <> '' OR " m ".user_id IS NOT NULL)"
#define KAVREL_CHAT_USER(m) "IIF(" m ".group_id = '', " m ".user_id, '')"
#define KAVREL_INDEXED(m) \
    "(" m ".id > (SELECT upto FROM search_state) OR " m ".id <= (SELECT filled FROM search_state))"
#define KAVREL_REMOVE(t) \
    "INSERT INTO " t " (" t ", rowid, content) SELECT 'delete', (s.no << 40) | old.id, old.content " \
    "FROM search_chat s WHERE s.group_id = old.group_id AND s.user_id = " KAVREL_CHAT_USER("old")

#define KAVREL_NOT_PENDING(m) "NOT EXISTS (SELECT 1 FROM search_pending p WHERE p.id = " m ".id)"

// Inserts and updates only note the message in search_pending; the writer adds the noted
// messages to the index in one statement at the end of its transaction (flushStatements).
// An FTS5 table writes its pending terms out at every statement savepoint, so an entry
// written by each message's own trigger became a segment of its own per message.
// A noted message is not in the index yet: a delete or update takes it off the list.
#define KAVREL_TRIGGERS \
    "DROP TRIGGER IF EXISTS message_search_insert; DROP TRIGGER IF EXISTS message_search_delete;" \
    "DROP TRIGGER IF EXISTS message_search_update;" \
    "CREATE TRIGGER message_search_insert AFTER INSERT ON message_list " \
    "WHEN " KAVREL_SEARCHABLE("new") " AND " KAVREL_INDEXED("new") " BEGIN " \
    "INSERT INTO search_pending (id) VALUES (new.id);" \
    "END;" \
    "CREATE TRIGGER message_search_delete AFTER DELETE ON message_list " \
    "WHEN " KAVREL_SEARCHABLE("old") " AND " KAVREL_INDEXED("old") " BEGIN " \
    KAVREL_REMOVE("message_search") " AND " KAVREL_NOT_PENDING("old") ";" \
    KAVREL_REMOVE("message_chars") " AND " KAVREL_NOT_PENDING("old") ";" \
    "DELETE FROM search_pending WHERE id = old.id;" \
    "END;" \
    "CREATE TRIGGER message_search_update AFTER UPDATE OF content, msg_type, group_id, user_id ON message_list " \
    "BEGIN " \
    KAVREL_REMOVE("message_search") " AND " KAVREL_SEARCHABLE("old") " AND " KAVREL_INDEXED("old") \
    " AND " KAVREL_NOT_PENDING("old") ";" \
    KAVREL_REMOVE("message_chars") " AND " KAVREL_SEARCHABLE("old") " AND " KAVREL_INDEXED("old") \
    " AND " KAVREL_NOT_PENDING("old") ";" \
    "DELETE FROM search_pending WHERE id = old.id;" \
    "INSERT INTO search_pending (id) SELECT new.id WHERE " KAVREL_SEARCHABLE("new") " AND " KAVREL_INDEXED("new") ";" \
    "END;"

#define KAVREL_PENDING_TABLE "CREATE TABLE IF NOT EXISTS search_pending (id integer primary key);"

const char *createScript()
{
    return "CREATE TABLE search_chat (no integer primary key, group_id text not null, user_id text not null, "
           "unique (group_id, user_id));"
           "CREATE TABLE search_state (id integer primary key check (id = 1), upto integer not null, "
           "filled integer not null);"
           "INSERT INTO search_state SELECT 1, IFNULL(MAX(id), 0), 0 FROM message_list;"
           "CREATE VIRTUAL TABLE message_search USING fts5(content, content='', columnsize=0, "
           "tokenize='kavrel_pairs');"
           // One-character keywords: which messages hold a character, without positions.
           "CREATE VIRTUAL TABLE message_chars USING fts5(content, content='', columnsize=0, detail=none, "
           "tokenize='kavrel_chars');" KAVREL_PENDING_TABLE KAVREL_TRIGGERS;
}

const char *pendingScript()
{
    return KAVREL_PENDING_TABLE KAVREL_TRIGGERS;
}

QStringList flushStatements()
{
    // In rowid order: FTS5 writes its pending terms out whenever a rowid is lower than the last.
    return {QStringLiteral("INSERT OR IGNORE INTO search_chat (group_id, user_id) "
           "SELECT DISTINCT m.group_id, " KAVREL_CHAT_USER("m") " FROM search_pending p "
           "CROSS JOIN message_list m ON m.id = p.id"),
            QStringLiteral("INSERT INTO message_search (rowid, content) "
           "SELECT (s.no << 40) | m.id, m.content FROM search_pending p CROSS JOIN message_list m ON m.id = p.id "
           "CROSS JOIN search_chat s ON s.group_id = m.group_id AND s.user_id = " KAVREL_CHAT_USER("m") " ORDER BY 1"),
            QStringLiteral("INSERT INTO message_chars (rowid, content) "
           "SELECT (s.no << 40) | m.id, m.content FROM search_pending p CROSS JOIN message_list m ON m.id = p.id "
           "CROSS JOIN search_chat s ON s.group_id = m.group_id AND s.user_id = " KAVREL_CHAT_USER("m") " ORDER BY 1"),
            QStringLiteral("DELETE FROM search_pending")};
}

QStringList fillStatements()
{
    return {QStringLiteral("INSERT OR IGNORE INTO search_chat (group_id, user_id) "
           "SELECT DISTINCT m.group_id, " KAVREL_CHAT_USER("m") " FROM message_list m "
           "WHERE m.id > ?1 AND m.id <= ?2 AND " KAVREL_SEARCHABLE("m")),
            QStringLiteral("INSERT INTO message_search (rowid, content) "
           "SELECT (s.no << 40) | m.id, m.content FROM message_list m CROSS JOIN search_chat s "
           "ON s.group_id = m.group_id AND s.user_id = " KAVREL_CHAT_USER("m") " "
           "WHERE m.id > ?1 AND m.id <= ?2 AND " KAVREL_SEARCHABLE("m")),
            QStringLiteral("INSERT INTO message_chars (rowid, content) "
           "SELECT (s.no << 40) | m.id, m.content FROM message_list m CROSS JOIN search_chat s "
           "ON s.group_id = m.group_id AND s.user_id = " KAVREL_CHAT_USER("m") " "
           "WHERE m.id > ?1 AND m.id <= ?2 AND " KAVREL_SEARCHABLE("m")),
            QStringLiteral("UPDATE search_state SET filled = ?2")};
}

} // namespace SearchIndex
