#pragma once

#include <QString>

// Chinese characters to the initials of their pinyin, through the one "Han-Latin/Names"
// transliterator of the process (a surname reads as a surname: 曾 z, 单 s). Characters that
// are not Han pass through unchanged.
namespace Pinyin {

// "曾小明" -> "zxm", "Bob 李" -> "Bob l". Empty when the name is empty.
QString initials(const QString &name);

// The pinyin of one Han character ("zeng"); `asSurname` reads it at the start of a name.
// Empty when the character has none.
QString syllable(char32_t ch, bool asSurname);

// Reads the characters of many names from ICU in two calls instead of one per character
// (the first build of a long contact list).
void prefetch(const QStringList &names);

} // namespace Pinyin
