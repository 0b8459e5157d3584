#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct sqlite3;

// The chat-record index: an FTS5 table over the text messages whose tokenizer emits every
// pair of neighbouring characters (ASCII letters lowercased) and, last, the final character
// alone. A keyword of two or more characters is the phrase of its pairs; one character is
// a prefix query (it starts a pair or is the final character). Characters are read the way
// LIKE reads them, so a match of the index is exactly a match of "LIKE '%word%'": the pair
// index answers two-character words, which a three-character index cannot.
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
// The MATCH expression for a keyword of at least one character.
QString matchExpression(const QString &word);

// The tables, the state row and the triggers, for a new file or the upgrade of an old one.
// The state row records the highest message id at creation: the triggers keep newer
// messages, the older ones are added by fillStep in the background.
const char *createScript();
// Statements adding the text messages with ids in (?1, ?2] and recording ?2 as filled.
QStringList fillStatements();

} // namespace SearchIndex
