#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct sqlite3;

// The chat-record index: two FTS5 tables over the text messages. "message_search" holds
// every pair of neighbouring characters with its position, so a keyword of two or more
// characters is the phrase of its pairs; "message_chars" holds which characters a message
// has, for keywords of one. Characters are read the way LIKE reads them (ASCII letters
// lowercased), so a match of the index is exactly a match of "LIKE '%word%'". Pairs serve
// the two-character words Chinese users type most, which a three-character index cannot.
//
// The rowid of an entry is the message id with its chat's number above bit 40: the number
// of matches per chat, and a chat's matches alone, come from the index without reading any
// message row.
namespace SearchIndex {

constexpr int kChatShift = 40;

// Registers the tokenizer with one connection; every connection that writes "message_list"
// (the triggers keep the index) or searches it needs it. Throws DbError on failure.
void registerTokenizer(sqlite3 *db);

// The keyword as LIKE compares it: up to its first NUL character.
QString keywordOf(const QString &word);
// The number of characters of the keyword as LIKE counts them.
int charCount(const QString &word);
// The MATCH expression for a keyword of at least one character, and the table to match.
QString matchExpression(const QString &word);
QString tableFor(const QString &word);

// The tables, the state row and the triggers, for a new file or the upgrade of an old one.
// The state row records the highest message id at creation: the triggers keep newer
// messages, the older ones are added by fillStep in the background.
const char *createScript();
// The noted messages' list and the triggers, for a file whose triggers wrote the index
// themselves.
const char *pendingScript();
// Statements adding the noted messages to the index and emptying the list: run by every
// writer before it commits (a message is never committed without its entries).
QStringList flushStatements();
// Statements adding the text messages with ids in (?1, ?2] and recording ?2 as filled.
QStringList fillStatements();

} // namespace SearchIndex
