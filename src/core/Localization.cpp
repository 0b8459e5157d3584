#include "core/Localization.h"

#include "core/l10n/Catalogs_p.h"

#include <QJSEngine>
#include <QLocale>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace kavrel::l10n {

namespace {

using Table = QHash<QString, QString>;

Table buildTable(std::span<const CatalogEntry> entries)
{
    Table table;
    table.reserve(qsizetype(entries.size()));
    // The rows are static, so the strings can point at them instead of copying.
    for (const CatalogEntry &e : entries)
        table.insert(QString::fromRawData(e.key.data(), e.key.size()),
                     QString::fromRawData(e.text.data(), e.text.size()));
    return table;
}

// The catalogue lookups read; null until a locale was first set.
std::atomic<const Table *> g_current{nullptr};

} // namespace

const QHash<QString, QString> *catalogue(QStringView locale)
{
    if (locale == u"zh_CN") {
        static const Table table = buildTable(zhCnCatalog());
        return &table;
    }
    if (locale == u"en_US") {
        static const Table table = buildTable(enUsCatalog());
        return &table;
    }
    return nullptr;
}

QString argumentText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // Numbers from QML are doubles; a count of 5 must read "5", not "5.0".
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9007199254740992.0)
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QStringList:
        return value.toStringList().join(QStringLiteral(", "));
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant &item : value.toList())
            parts.append(argumentText(item));
        return parts.join(QStringLiteral(", "));
    }
    default:
        return value.isValid() ? value.toString() : QString();
    }
}

QString fillPlaceholders(const QString &text, const QList<TextArg> &args)
{
    if (args.isEmpty() || !text.contains(u'%'))
        return text;

    const QStringView view(text);
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (pos < view.size()) {
        const qsizetype open = view.indexOf(u'%', pos);
        if (open < 0)
            break;
        out += view.sliced(pos, open - pos);
        const qsizetype close = view.indexOf(u'%', open + 1);
        if (close < 0) {
            pos = open;
            break;
        }
        const QString name = view.sliced(open + 1, close - open - 1).toString();
        const auto it = name.isEmpty() ? args.cend()
                                       : std::find_if(args.cbegin(), args.cend(),
                                                      [&name](const TextArg &arg) { return arg.name == name; });
        if (it != args.cend()) {
            out += argumentText(it->value);
            pos = close + 1;
        } else {
            // Not a placeholder we fill: keep the '%' and look again from the next character,
            // so "50% %name%" still finds "%name%".
            out += u'%';
            pos = open + 1;
        }
    }
    out += view.sliced(pos);
    return out;
}

QList<TextArg> argsOf(const QVariantMap &object)
{
    QList<TextArg> args;
    args.reserve(object.size());
    for (auto it = object.cbegin(); it != object.cend(); ++it)
        args.append({it.key(), it.value()});
    return args;
}

} // namespace kavrel::l10n

QString lg(const QString &key, const QList<TextArg> &args)
{
    const QString *found = nullptr;
    if (const auto *table = kavrel::l10n::g_current.load(std::memory_order_acquire)) {
        const auto it = table->constFind(key);
        if (it != table->cend())
            found = &it.value();
    }
    return kavrel::l10n::fillPlaceholders(found ? *found : key, args);
}

I18n::I18n(QObject *parent) : QObject(parent) {}

I18n *I18n::instance()
{
    static I18n self;
    return &self;
}

I18n *I18n::create(QQmlEngine *, QJSEngine *)
{
    I18n *self = instance();
    // The engine must not delete the process-wide instance.
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

void I18n::setRequestedLocale(const QString &requested)
{
    const QString resolved = resolveLocale(requested, QLocale::system().uiLanguages());
    const bool first = !m_active;
    m_active = true;
    kavrel::l10n::g_current.store(kavrel::l10n::catalogue(resolved), std::memory_order_release);
    if (!first && resolved == m_locale)
        return;
    m_locale = resolved;
    ++m_revision;
    emit revisionChanged();
}

namespace {

struct LocaleParts
{
    QString language;
    QString country;
};

// "zh-Hans-CN", "zh_CN.UTF-8", "en-GB", "de": language lower-case, region upper-case, script ignored.
LocaleParts parseLocale(const QString &name)
{
    QStringView view(name);
    for (qsizetype i = 0; i < view.size(); ++i) {
        if (view.at(i) == u'.' || view.at(i) == u'@') {
            view.truncate(i);
            break;
        }
    }
    LocaleParts parts;
    qsizetype index = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= view.size(); ++i) {
        if (i < view.size() && view.at(i) != u'-' && view.at(i) != u'_')
            continue;
        const QStringView piece = view.sliced(start, i - start);
        start = i + 1;
        if (index++ == 0) {
            parts.language = piece.toString().toLower();
            continue;
        }
        const bool letters2 = piece.size() == 2 && piece.at(0).isLetter() && piece.at(1).isLetter();
        const bool digits3 = piece.size() == 3 && piece.at(0).isDigit() && piece.at(1).isDigit()
                             && piece.at(2).isDigit();
        if (letters2 || digits3) {
            parts.country = piece.toString().toUpper();
            break;
        }
    }
    return parts;
}

} // namespace

QString I18n::resolveLocale(const QString &requested, const QStringList &systemLanguages)
{
    struct Supported
    {
        QLatin1StringView name, language, country;
    };
    // In order of preference when nothing matches.
    static constexpr Supported supported[] = {
        {QLatin1StringView("en_US"), QLatin1StringView("en"), QLatin1StringView("US")},
        {QLatin1StringView("zh_CN"), QLatin1StringView("zh"), QLatin1StringView("CN")},
    };
    const auto byLanguage = [](const QString &language) -> const Supported * {
        for (const Supported &s : supported)
            if (s.language == language)
                return &s;
        return nullptr;
    };
    const auto byCountry = [](const QString &country) -> const Supported * {
        for (const Supported &s : supported)
            if (!country.isEmpty() && s.country == country)
                return &s;
        return nullptr;
    };

    QList<LocaleParts> preferred;
    if (!requested.trimmed().isEmpty()) {
        preferred.append(parseLocale(requested.trimmed()));
    } else {
        for (const QString &name : systemLanguages)
            preferred.append(parseLocale(name));
    }

    const Supported *languageMatch = nullptr;
    const Supported *countryMatch = nullptr;
    for (qsizetype i = 0; i < preferred.size(); ++i) {
        const LocaleParts &p = preferred.at(i);
        for (const Supported &s : supported)
            if (s.language == p.language && s.country == p.country)
                return s.name;
        if (languageMatch)
            return languageMatch->name;
        if (const Supported *s = byLanguage(p.language)) {
            languageMatch = s;
            // A sole or clearly first choice of language wins; "en-GB, en-US" waits for the exact one.
            const bool nextSameLanguage = i + 1 < preferred.size() && preferred.at(i + 1).language == p.language;
            if (i == 0 && !nextSameLanguage)
                return s->name;
        }
        if (!countryMatch)
            countryMatch = byCountry(p.country);
    }
    if (languageMatch)
        return languageMatch->name;
    if (countryMatch)
        return countryMatch->name;
    return supported[0].name;
}

QString I18n::text(const QString &key, const QVariantMap &args) const
{
    return lg(key, kavrel::l10n::argsOf(args));
}
