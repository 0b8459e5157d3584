#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// What one "%name%" placeholder is filled with: a text, a number or a list (argumentText).
struct TextArg
{
    QString name;
    QVariant value;
};

// The localised text for an English key (or, in English, for a Chinese service text),
// with "%name%" placeholders filled from args in one pass. A missing key is shown as is.
QString lg(const QString &key, const QList<TextArg> &args = {});

namespace kavrel::l10n {

// Replaces every "%name%" whose name is in args by the text of its value, scanning the text once:
// a value that itself holds "%other%" is never read again as a placeholder.
// A placeholder without an argument stays as written.
QString fillPlaceholders(const QString &text, const QList<TextArg> &args);

// QML's arguments: an object of names and values.
QList<TextArg> argsOf(const QVariantMap &object);

// The text form of an argument: whole numbers without decimals, lists joined by ", ".
QString argumentText(const QVariant &value);

// The catalogue of a locale ("en_US" or "zh_CN"), built on first use; null for any other name.
const QHash<QString, QString> *catalogue(QStringView locale);

} // namespace kavrel::l10n

// Locale handling and the QML face of lg. QML binds through the L singleton
// (L.lg(key, args)), which reads `revision` so every binding re-evaluates on a change.
// Until the first setRequestedLocale no catalogue is active and every text is its key.
class I18n : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(QString locale READ locale NOTIFY revisionChanged)

public:
    static I18n *instance();
    static I18n *create(QQmlEngine *, QJSEngine *);

    int revision() const { return m_revision; }
    // The current message locale: "en_US" or "zh_CN".
    QString locale() const { return m_locale; }

    // Sets the requested locale: "en_US", "zh_CN", or "" to follow the system.
    // Resolves it, switches the catalogue and bumps the revision when the texts can have changed
    // (another locale, or the first catalogue at all).
    Q_INVOKABLE void setRequestedLocale(const QString &requested);
    // The catalogue locale for a requested locale and the system's preferred languages
    // (BCP 47 or POSIX names, most preferred first).
    static QString resolveLocale(const QString &requested, const QStringList &systemLanguages);

    Q_INVOKABLE QString text(const QString &key, const QVariantMap &args = {}) const;

signals:
    void revisionChanged();

private:
    explicit I18n(QObject *parent = nullptr);
    int m_revision = 0;
    bool m_active = false;
    QString m_locale = QStringLiteral("en_US");
};
