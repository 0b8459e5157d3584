#include "core/Log.h"
#include "contacts/Pinyin_p.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QLoggingCategory>

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <memory>

namespace {

// Created once; ICU builds a transliterator in milliseconds and each call costs some ten
// microseconds per character, so readings are cached per character as well.
icu::Transliterator *transliterator()
{
    static const std::unique_ptr<icu::Transliterator> instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(
            icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8("Han-Latin/Names; Latin-ASCII"),
                                                UTRANS_FORWARD, status));
        if (U_FAILURE(status)) {
            qCWarning(lcPinyin) << "no pinyin transliterator:" << u_errorName(status);
            t.reset();
        }
        return t;
    }();
    return instance.get();
}

bool isHan(char32_t ch)
{
    UErrorCode status = U_ZERO_ERROR;
    return uscript_getScript(UChar32(ch), &status) == USCRIPT_HAN && U_SUCCESS(status);
}

QString transliterate(const QString &text)
{
    icu::Transliterator *t = transliterator();
    if (!t)
        return {};
    icu::UnicodeString u(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    t->transliterate(u);
    return QString(reinterpret_cast<const QChar *>(u.getBuffer()), u.length());
}

QString readSyllable(char32_t ch, bool asSurname)
{
    const QString c = QString::fromUcs4(&ch, 1);
    if (asSurname)
        return transliterate(c).trimmed();
    // After another character the surname readings do not apply ("小单": xiao dan).
    const QString pair = transliterate(QStringLiteral("\u4E00") + c);
    const qsizetype space = pair.indexOf(QLatin1Char(' '));
    return space < 0 ? QString() : pair.mid(space + 1).trimmed();
}

QHash<char32_t, QString> &cacheOf(bool asSurname)
{
    static QHash<char32_t, QString> surnames, others;
    return asSurname ? surnames : others;
}

// Many characters in one call: "a b c" reads each as a surname (every word starts a name),
// "一a一b一c" each after a character. Nothing is cached when the words do not line up.
void readBatch(const QList<char32_t> &chars, bool asSurname)
{
    if (chars.isEmpty())
        return;
    QString text;
    for (const char32_t ch : chars) {
        if (asSurname) {
            if (!text.isEmpty())
                text += QLatin1Char(' ');
        } else {
            text += QStringLiteral("\u4E00");
        }
        text += QString::fromUcs4(&ch, 1);
    }
    const QStringList words = transliterate(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const qsizetype step = asSurname ? 1 : 2;
    if (words.size() != chars.size() * step)
        return;
    QHash<char32_t, QString> &cache = cacheOf(asSurname);
    for (qsizetype i = 0; i < chars.size(); ++i)
        cache.insert(chars.at(i), words.at(i * step + step - 1));
}

} // namespace

namespace Pinyin {

void prefetch(const QStringList &names)
{
    QList<char32_t> first, others;
    QSet<char32_t> seenFirst, seenOthers;
    for (const QString &name : names) {
        bool atStart = true;
        for (const char32_t ch : name.toUcs4()) {
            if (isHan(ch)) {
                QSet<char32_t> &seen = atStart ? seenFirst : seenOthers;
                if (!cacheOf(atStart).contains(ch) && !seen.contains(ch)) {
                    seen.insert(ch);
                    (atStart ? first : others).append(ch);
                }
            }
            atStart = false;
        }
    }
    // In chunks, so a character that reads oddly costs only its own chunk the fast path.
    for (qsizetype i = 0; i < first.size(); i += 64)
        readBatch(first.mid(i, 64), true);
    for (qsizetype i = 0; i < others.size(); i += 64)
        readBatch(others.mid(i, 64), false);
}

QString syllable(char32_t ch, bool asSurname)
{
    QHash<char32_t, QString> &cache = cacheOf(asSurname);
    auto it = cache.constFind(ch);
    if (it == cache.constEnd())
        it = cache.insert(ch, readSyllable(ch, asSurname));
    return *it;
}

QString initials(const QString &name)
{
    QString out;
    out.reserve(name.size());
    bool first = true;
    for (const char32_t ch : name.toUcs4()) {
        if (isHan(ch)) {
            const QString s = syllable(ch, first);
            if (!s.isEmpty())
                out.append(s.at(0));
            else
                out.append(QString::fromUcs4(&ch, 1));
        } else {
            out.append(QString::fromUcs4(&ch, 1));
        }
        first = false;
    }
    return out;
}

} // namespace Pinyin
