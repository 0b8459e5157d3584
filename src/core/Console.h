#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <source_location>

class QQmlEngine;
class QJSEngine;

// The console logger. Lines name their area ("[router] ...") or their place in the
// source. Nothing secret is ever passed here: callers log kinds and ids, not tokens,
// keys, passwords, codes or call signals.
class Console : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static Console *create(QQmlEngine *, QJSEngine *);

    // One line with the file and line of the trace's first frame, the local time and
    // the message. trace: a QML/JS stack ("fn@qrc:/X.qml:12"), or any text whose first
    // line holds "file.ext:line[:column]". Unparsable: "[time] message".
    Q_INVOKABLE static void log(const QString &trace, const QString &message);
    static void log(const std::source_location &where, const QString &message);
    // "[area] message".
    static void info(const char *area, const QString &message);
    Q_INVOKABLE static void info(const QString &area, const QString &message);

    static QString formatTraceLine(const QString &trace, const QString &message, const QDateTime &at);

private:
    explicit Console(QObject *parent = nullptr) : QObject(parent) {}
};
