/*
 * Turns a script's stack trace and message into one log line that leads with the source place:
 * "fn@qrc:/X.qml:12" becomes "X.qml(12)[time] message".
 */
#include "core/Console_p.h"

#include "core/Log.h"

#include <QJSEngine>
#include <QRegularExpression>

namespace {

QString stamp(const QDateTime &at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

Console *Console::create(QQmlEngine *, QJSEngine *)
{
    static Console *const console = new Console;
    // Keeps the engine from deleting the object, which every later create() returns again.
    QJSEngine::setObjectOwnership(console, QJSEngine::CppOwnership);
    return console;
}

QString Console::formatTraceLine(const QString &trace, const QString &message, const QDateTime &at)
{
    // The first frame: a path ending in a file name with an extension, then ":line",
    // optionally ":column" (read and dropped).
    static const QRegularExpression frame(QStringLiteral(R"(([^\s()@:]*?[^\s()@:/\\]+\.[A-Za-z0-9]+):(\d+)(?::\d+)?)"));
    // Deeper frames are not searched when the first line names no place.
    const QString first = trace.section(QLatin1Char('\n'), 0, 0);
    const auto m = frame.match(first);
    if (!m.hasMatch())
        return QStringLiteral("[%1] %2").arg(stamp(at), message);
    QString file = m.captured(1);
    file = file.mid(std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\'))) + 1);
    // One arg() call fills all the markers in a single pass, so a "%1" inside the message stays as
    // it is.
    return QStringLiteral("%1(%2)[%3] %4").arg(file, m.captured(2), stamp(at), message);
}

void Console::log(const QString &trace, const QString &message)
{
    qCInfo(lcConsole).noquote() << formatTraceLine(trace, message, QDateTime::currentDateTime());
}
