#include "conversations/ScreenCapture_p.h"

#include "core/Clock.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>

namespace {

// Grabs the primary screen: the desktop has no region or window picker of its own here,
// so those modes take the whole screen too.
class PlatformCapture : public ScreenCapture
{
public:
    QCoro::Task<QByteArray> capture(Mode mode, QString path) override
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            co_return QByteArray();
        const QPixmap shot = screen->grabWindow(0);
        if (mode == Mode::Screen) {
            shot.save(path, "PNG");
            co_return QByteArray();
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        shot.save(&buffer, "PNG");
        co_return bytes;
    }
};

ScreenCapture *&installed()
{
    static ScreenCapture *one = nullptr;
    return one;
}

} // namespace

ScreenCapture *ScreenCapture::get()
{
    static PlatformCapture platform;
    return installed() ? installed() : &platform;
}

void ScreenCapture::set(ScreenCapture *capture)
{
    installed() = capture;
}

QString ScreenCapture::screenshotPath()
{
    const QDir cache(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    const QString folder = cache.filePath(QStringLiteral("images"));
    QDir().mkpath(folder);
    const qint64 micros = Clock::instance()->now().toMSecsSinceEpoch() * 1000;
    return QDir(folder).filePath(QStringLiteral("cap_%1.png").arg(micros));
}

QCoro::Task<QString> ScreenCapture::take(Mode mode)
{
    QString path = screenshotPath();
    // Two shots in the same instant get distinct names.
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = path.chopped(4) + QStringLiteral("_%1.png").arg(n);
    // Named before the await: GCC 12 destroys a conditional's temporary inside a co_await
    // expression twice.
    QString target;
    if (mode == Mode::Screen)
        target = path;
    const QByteArray bytes = co_await get()->capture(mode, target);
    if (mode != Mode::Screen) {
        if (bytes.isEmpty())
            co_return QString();
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            co_return QString();
    }
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0)
        co_return QString();
    co_return path;
}
