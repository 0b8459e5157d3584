#pragma once

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

// The theme and the locale of the whole application. A change notifies the root view
// and re-runs the page listeners, so pages rebuild texts they cached.
class AppNotifier : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // "en_US", "zh_CN", or "" to follow the system.
    Q_PROPERTY(QString locale READ locale NOTIFY changed)
    Q_PROPERTY(QString localeValue READ locale WRITE setLocaleValue NOTIFY changed)
    Q_PROPERTY(QString themeName READ themeName WRITE setThemeName NOTIFY changed)
    // The theme in force: a known theme's name, or "default" (the controls' own look).
    Q_PROPERTY(QString theme READ theme NOTIFY changed)

public:
    static AppNotifier *instance();
    static AppNotifier *create(QQmlEngine *, QJSEngine *);

    static const QStringList &themes(); // "white"

    QString locale() const { return m_locale; }
    // At start-up, from the stored preferences; no save.
    void setLocale(const QString &locale);
    // The language page: sets the locale, stores "locale" and notifies.
    void setLocaleValue(const QString &value);
    QString themeName() const { return m_themeName; }
    void setThemeName(const QString &name);
    QString theme() const;

    // Reads the stored "locale" and "theme" (default "white").
    void restoreFromStorage();

    int addPageListener(std::function<void()> listener);
    void removePageListener(int id);
    Q_INVOKABLE int addPageListener(const QJSValue &listener);
    Q_INVOKABLE void removePageListener(const QJSValue &listener);
    // Every listener once, in the order added. Listeners added or removed meanwhile
    // take effect from the next round.
    Q_INVOKABLE void notifyPageListeners();

signals:
    void changed();

private:
    explicit AppNotifier(QObject *parent = nullptr) : QObject(parent) {}
    void notifyAll();

    struct Listener
    {
        int id;
        std::function<void()> fn;
        QJSValue js;
    };
    QString m_locale;
    QString m_themeName = QStringLiteral("white");
    QList<Listener> m_listeners;
    int m_nextId = 1;
};
