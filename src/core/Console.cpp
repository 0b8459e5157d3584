#include "Console.h"

#include <QJSEngine>
#include <QRegularExpression>

#include <cstdio>

namespace {

void writeLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
    std::fflush(stderr);
}

QString stamp(const QDateTime &at)
{
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

Console *Console::create(QQmlEngine *, QJSEngine *)
{
    static Console *const console = new Console;
    QJSEngine::setObjectOwnership(console, QJSEngine::CppOwnership);
    return console;
}

QString Console::formatTraceLine(const QString &trace, const QString &message, const QDateTime &at)
{
    // The first frame: a path ending in a file name with an extension, then ":line",
    // optionally ":column" (read and dropped).
    static const QRegularExpression frame(QStringLiteral(R"(([^\s()@:]*?[^\s()@:/\\]+\.[A-Za-z0-9]+):(\d+)(?::\d+)?)"));
    const QString first = trace.section(QLatin1Char('\n'), 0, 0);
    const auto m = frame.match(first);
    if (!m.hasMatch())
        return QStringLiteral("[%1] %2").arg(stamp(at), message);
    QString file = m.captured(1);
    file = file.mid(std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\'))) + 1);
    return QStringLiteral("%1(%2)[%3] %4").arg(file, m.captured(2), stamp(at), message);
}

void Console::log(const QString &trace, const QString &message)
{
    writeLine(formatTraceLine(trace, message, QDateTime::currentDateTime()));
}

void Console::log(const std::source_location &where, const QString &message)
{
    log(QStringLiteral("%1:%2").arg(QString::fromUtf8(where.file_name())).arg(where.line()), message);
}

void Console::info(const char *area, const QString &message)
{
    writeLine(QStringLiteral("[%1] %2").arg(QLatin1String(area), message));
}

void Console::info(const QString &area, const QString &message)
{
    writeLine(QStringLiteral("[%1] %2").arg(area, message));
}
