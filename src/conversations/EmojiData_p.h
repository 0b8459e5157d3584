#pragma once

// The table tools/gen-emoji.cpp writes at build time from Unicode's emoji-test.txt.
namespace emojidata {

struct Row
{
    const char *text; // UTF-8
    const char *name; // the short English name
    int category;     // EmojiTable::Category
    int toneStart;    // first skin-tone variant in kTones
    int toneCount;    // 0, or one per tone (5)
};

extern const char *const kTones[];
extern const Row kRows[];
extern const int kRowCount;

} // namespace emojidata
