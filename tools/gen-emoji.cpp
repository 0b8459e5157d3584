// Generates the emoji picker's table from Unicode's emoji-test.txt (Debian: unicode-data).
//   gen-emoji <emoji-test.txt> <output.cpp>
// Keeps the fully-qualified emoji of every group but "Component", in the file's order,
// with the picker's category of each. A sequence that carries one skin tone (the same
// modifier wherever it has one) becomes a tone of its base emoji instead of a cell of
// its own; sequences mixing tones are left out.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row
{
    std::string text;
    std::string name;
    int category = 0;
    std::vector<std::string> tones;
};

// The picker's categories: 0 is the recent tab, which the table never fills.
int categoryOf(const std::string &group)
{
    static const std::map<std::string, int> map{{"Smileys & Emotion", 1}, {"People & Body", 1}, {"Animals & Nature", 2},
                                                {"Food & Drink", 3},      {"Activities", 4},    {"Travel & Places", 5},
                                                {"Objects", 6},           {"Symbols", 7},       {"Flags", 8}};
    const auto it = map.find(group);
    return it == map.end() ? -1 : it->second;
}

std::string utf8(unsigned cp)
{
    std::string out;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

// A C string literal; octal escapes, since a hex escape would swallow a following digit.
std::string literal(const std::string &bytes)
{
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F || c == '?') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

bool isTone(unsigned cp)
{
    return cp >= 0x1F3FB && cp <= 0x1F3FF;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: gen-emoji <emoji-test.txt> <output.cpp>\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<Row> rows;
    // Base emoji by their code points without tones and variation selectors.
    std::map<std::vector<unsigned>, size_t> bases;
    int category = -1;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# group: ", 0) == 0) {
            category = categoryOf(line.substr(9));
            continue;
        }
        if (line.empty() || line[0] == '#' || category < 0)
            continue;
        const size_t semi = line.find(';');
        const size_t hash = line.find('#');
        if (semi == std::string::npos || hash == std::string::npos || hash < semi)
            continue;
        if (line.find("fully-qualified", semi) == std::string::npos || line.find("fully-qualified", semi) > hash)
            continue;
        std::istringstream points(line.substr(0, semi));
        std::vector<unsigned> cps;
        std::string hex;
        while (points >> hex)
            cps.push_back(unsigned(std::stoul(hex, nullptr, 16)));
        if (cps.empty())
            continue;
        // "# <emoji> E<version> <name>"
        std::string comment = line.substr(hash + 1);
        const size_t version = comment.find(" E");
        std::string name = version == std::string::npos ? std::string() : comment.substr(version + 2);
        const size_t space = name.find(' ');
        name = space == std::string::npos ? std::string() : name.substr(space + 1);

        std::string text;
        std::vector<unsigned> key;
        unsigned tone = 0;
        bool mixed = false;
        for (unsigned cp : cps) {
            text += utf8(cp);
            if (isTone(cp)) {
                if (tone && tone != cp)
                    mixed = true;
                tone = cp;
            } else if (cp != 0xFE0F) {
                key.push_back(cp);
            }
        }
        if (mixed)
            continue;
        if (tone) {
            const auto base = bases.find(key);
            if (base != bases.end()) {
                rows[base->second].tones.push_back(text);
                continue;
            }
        }
        bases.emplace(key, rows.size());
        rows.push_back(Row{text, name, category, {}});
    }
    if (rows.empty()) {
        std::cerr << "no emoji found in " << argv[1] << "\n";
        return 1;
    }

    // Every text in one block, each ending in NUL, and the rows holding offsets into it:
    // a table of pointers would be relocated, and so written, at every start.
    std::ostringstream strings;
    size_t stringBytes = 0;
    auto place = [&](const std::string &text) {
        const size_t offset = stringBytes;
        strings << "    " << literal(text + '\0') << "\n";
        stringBytes += text.size() + 1;
        return offset;
    };
    std::ostringstream tones;
    std::ostringstream table;
    size_t toneCount = 0;
    for (const Row &r : rows) {
        const size_t text = place(r.text);
        const size_t name = place(r.name);
        table << "    {" << text << "u, " << name << "u, " << r.category << ", " << r.tones.size() << ", " << toneCount
              << "},\n";
        for (const std::string &t : r.tones) {
            tones << "    " << place(t) << "u,\n";
            ++toneCount;
        }
    }
    if (toneCount == 0)
        tones << "    0u,\n";

    std::ostringstream out;
    out << "// Generated by tools/gen-emoji.cpp from emoji-test.txt; do not edit.\n"
        << "#include \"conversations/EmojiData_p.h\"\n\nnamespace emojidata {\n\nconst char kStrings[] =\n"
        << strings.str() << ";\n\nconst unsigned kTones[] = {\n"
        << tones.str() << "};\n\nconst Row kRows[] = {\n"
        << table.str() << "};\n\nconst int kRowCount = " << rows.size() << ";\n\n} // namespace emojidata\n";

    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out.str();
    return file ? 0 : 1;
}
