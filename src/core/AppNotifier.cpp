/*
 * Holds the application's theme and locale as one shared object, and spreads each change on two
 * paths: the changed() signal for bindings and a list of page listeners called one by one. User
 * choices take both paths through notifyAll(), while start-up values from setLocale() and
 * restoreFromStorage() only emit the signal. A new locale is also passed to I18n before anything
 * is notified, so texts rebuilt in response already see it. C++ and script listeners share one
 * list and one id counter.
 */
#include "core/AppNotifier.h"

#include "core/Log.h"
#include "core/LocalStorage.h"
#include "core/Localization.h"
#include "core/SharedRules.h"

#include <QJSEngine>

AppNotifier *AppNotifier::instance()
{
    static AppNotifier *const notifier = new AppNotifier;
    return notifier;
}

AppNotifier *AppNotifier::create(QQmlEngine *, QJSEngine *)
{
    auto *self = instance();
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

// The names theme() accepts; a name outside this list can be stored but shows as "default".
const QStringList &AppNotifier::themes()
{
    static const QStringList names{QStringLiteral("white")};
    return names;
}

void AppNotifier::setLocale(const QString &locale)
{
    if (m_locale == locale)
        return;
    m_locale = locale;
    I18n::instance()->setRequestedLocale(locale);
    emit changed();
}

void AppNotifier::setLocaleValue(const QString &value)
{
    // "zh_CN": language "zh", country "CN"; anything without a language follows the system.
    const QString language = value.section(QLatin1Char('_'), 0, 0);
    const QString country = value.section(QLatin1Char('_'), 1, 1);
    const QString locale = language.isEmpty() ? QString()
                                              : (country.isEmpty() ? language : language + QLatin1Char('_') + country);
    m_locale = locale;
    I18n::instance()->setRequestedLocale(locale);
    // An empty locale is saved too, so following the system survives a restart.
    LocalStorage::save(QStringLiteral("locale"), locale);
    notifyAll();
}

void AppNotifier::setThemeName(const QString &name)
{
    if (m_themeName == name)
        return;
    m_themeName = name;
    notifyAll();
}

QString AppNotifier::theme() const
{
    return themes().contains(m_themeName) ? m_themeName : QStringLiteral("default");
}

void AppNotifier::restoreFromStorage()
{
    const QVariant theme = LocalStorage::get(QStringLiteral("theme"));
    // A missing or empty stored theme counts as "white".
    const QString themeName = theme.isNull() || theme.toString().isEmpty() ? QStringLiteral("white") : theme.toString();
    const QString locale = LocalStorage::get(QStringLiteral("locale")).toString();
    const bool differs = themeName != m_themeName || locale != m_locale;
    m_themeName = themeName;
    m_locale = locale;
    I18n::instance()->setRequestedLocale(locale);
    if (differs)
        emit changed();
}

void AppNotifier::notifyAll()
{
    emit changed();
    notifyPageListeners();
}

int AppNotifier::addPageListener(std::function<void()> listener)
{
    const int id = m_nextId++;
    m_listeners.append({id, std::move(listener), {}});
    return id;
}

void AppNotifier::removePageListener(int id)
{
    m_listeners.removeIf([id](const Listener &l) { return l.id == id; });
}

int AppNotifier::addPageListener(const QJSValue &listener)
{
    // Ids start at 1, so 0 means nothing was added.
    if (!listener.isCallable())
        return 0;
    const int id = m_nextId++;
    m_listeners.append({id, {}, listener});
    return id;
}

void AppNotifier::removePageListener(const QJSValue &listener)
{
    // C++ listeners leave js undefined and are skipped here.
    m_listeners.removeIf(
        [&listener](const Listener &l) { return !l.js.isUndefined() && l.js.strictlyEquals(listener); });
}

void AppNotifier::notifyPageListeners()
{
    // Iterates over a copy, because a listener may add or remove entries while it runs.
    const auto listeners = m_listeners;
    for (const auto &l : listeners) {
        if (l.fn) {
            l.fn();
        } else if (const auto run = core::jsCallback(l.js, lcApp(), "page listener")) {
            run();
        }
    }
}
