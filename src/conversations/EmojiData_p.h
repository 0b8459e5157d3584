#pragma once

// The table tools/gen-emoji.cpp writes at build time from Unicode's emoji-test.txt.
// Texts are offsets into kStrings, so the table needs no relocation.
namespace emojidata {

struct Row
{
    unsigned text;           // UTF-8, at kStrings + text
    unsigned name;           // the short English name, at kStrings + name
    unsigned char category;  // EmojiTable::Category
    unsigned char toneCount; // 0, or one per tone (5)
    unsigned short toneStart; // first skin-tone variant in kTones
};

extern const char kStrings[];
extern const unsigned kTones[]; // offsets into kStrings
extern const Row kRows[];
extern const int kRowCount;

inline const char *text(unsigned offset)
{
    return kStrings + offset;
}

} // namespace emojidata
