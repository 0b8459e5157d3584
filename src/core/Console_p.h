#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Console.log for the views: a line that names its place in the source, written to the
// "kavrel.console" category (Log.h, where the rule on secrets is written down).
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

    static QString formatTraceLine(const QString &trace, const QString &message, const QDateTime &at);

private:
    explicit Console(QObject *parent = nullptr) : QObject(parent) {}
};
