/*
 * Saves a region of a QML view as a PNG in the picture gallery. QrPicture::save() first waits for
 * the storage permission, then shows the loading mask, has the region drawn off screen at a larger
 * scale, and hands the bytes to the installed gallery. Failures while drawing travel as exceptions
 * to save(), while a gallery reports its own through SavedPicture. The steps are coroutines, so
 * the item may vanish between them and is held by QPointer.
 */
#include "account/qr/QrPicture_p.h"

#include "core/Localization.h"
#include "core/Log.h"
#include "account/qr/QrResultAction.h"
#include "core/UI.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QPromise>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QStandardPaths>

#include <QCoroFuture>
#include <QCoroSignal>

#include <exception>
#include <memory>
#include <stdexcept>

namespace {

// Returns a reference to the pointer, so that set() can assign through it. Null means that the
// desktop gallery is used.
PictureGallery *&installed()
{
    static PictureGallery *gallery = nullptr;
    return gallery;
}

QCoro::Task<bool> storageGranted()
{
    // The permission answers through a callback, maybe later from a dialog.
    auto promise = std::make_shared<QPromise<bool>>();
    // The future is taken and the promise started before the request, because the callback may run
    // at once, inside requestStorage(). The promise is shared since std::function needs a copyable
    // callback and QPromise can only be moved.
    QFuture<bool> answer = promise->future();
    promise->start();
    PermissionAction::requestStorage([promise](bool granted) {
        promise->addResult(granted);
        promise->finish();
    });
    co_return co_await answer;
}

// The region drawn into a PNG; empty when nothing came back.
QCoro::Task<QByteArray> renderPng(QPointer<QQuickItem> region)
{
    // The region may have been destroyed while the permission dialog was open; the QPointer is
    // null then, and the exception ends in the catch block of save().
    if (!region || !region->window() || region->width() <= 0 || region->height() <= 0)
        throw std::runtime_error("the picture's region is not on screen");
    // A region of 150 x 200 is drawn at 300 x 400 with a kPixelRatio of 2.
    const QSize size = (region->size() * QrPicture::kPixelRatio).toSize();
    QSharedPointer<QQuickItemGrabResult> grab = region->grabToImage(size);
    if (!grab)
        throw std::runtime_error("the picture's region cannot be drawn");
    // A window that never draws again must not leave the mask up.
    if (!co_await qCoro(grab.data(), &QQuickItemGrabResult::ready, std::chrono::seconds(10)))
        throw std::runtime_error("the picture's region was not drawn");
    const QImage image = grab->image();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The buffer has no file name to derive a format from, so "PNG" is named explicitly.
    if (image.isNull() || !image.save(&buffer, "PNG"))
        co_return QByteArray();
    co_return png;
}

} // namespace

PictureGallery *PictureGallery::get()
{
    static DesktopPictureGallery desktop;
    return installed() ? installed() : &desktop;
}

void PictureGallery::set(PictureGallery *gallery)
{
    installed() = gallery;
}

DesktopPictureGallery::DesktopPictureGallery(QString folder) : m_folder(std::move(folder)) {}

// An empty error string stands for success throughout, and the three fields of the answer are
// derived from it.
SavedPicture DesktopPictureGallery::saveImage(const QByteArray &png, const QString &name)
{
    const QString folder = !m_folder.isEmpty()
                               ? m_folder
                               : QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
                                     .filePath(QStringLiteral("Kavrel"));
    QString error;
    QString path;
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot create %1").arg(folder);
    } else {
        path = QDir(folder).filePath(name + QStringLiteral(".png"));
        QFile file(path);
        // A short write counts as a failure. The flush brings out errors of data still buffered,
        // such as a full disk, before success is reported. A file of the same name is overwritten.
        if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.flush())
            error = file.errorString();
    }
    return {.isSuccess = error.isEmpty(), .errorMessage = error, .filePath = error.isEmpty() ? path : QString()};
}

QCoro::Task<bool> QrPicture::save(QQuickItem *item)
{
    // Wrapped before the first co_await, since a raw pointer could dangle once the coroutine
    // resumes.
    QPointer<QQuickItem> region = item;
    if (!co_await storageGranted()) {
        UI::showToast(lg(QStringLiteral("No album access permission")));
        co_return false;
    }
    // Shown only after the permission is settled; from here on each way out must call
    // dismissLoading(), or the mask stays up.
    UI::showLoading();
    try {
        const QByteArray png = co_await renderPng(region);
        if (png.isEmpty()) {
            UI::dismissLoading();
            co_return false;
        }
        // The time in milliseconds keeps names of successive pictures apart; the gallery adds
        // ".png".
        const QString name = QStringLiteral("qr_%1").arg(QDateTime::currentMSecsSinceEpoch());
        const SavedPicture answer = PictureGallery::get()->saveImage(png, name);
        UI::dismissLoading();
        const QJsonObject logged{{QStringLiteral("isSuccess"), answer.isSuccess},
                                 {QStringLiteral("errorMessage"), answer.errorMessage},
                                 {QStringLiteral("filePath"), answer.filePath}};
        qCInfo(lcQr).noquote() << QStringLiteral("picture saved: ")
                                      + QString::fromUtf8(QJsonDocument(logged).toJson(QJsonDocument::Compact));
        if (answer.isSuccess) {
            UI::showToast(lg(QStringLiteral("Save succeeded")));
            co_return true;
        }
        UI::showToast(lg(QStringLiteral("Save failed")) + QLatin1Char(':')
                      + answer.errorMessage);
    } catch (const std::exception &e) {
        qCWarning(lcQr).noquote() << QStringLiteral("=================保存二维码失败 ") + QString::fromUtf8(e.what());
        UI::dismissLoading();
        UI::showToast(lg(QStringLiteral("Save failed")));
    }
    co_return false;
}

QrPictureQml *QrPictureQml::create(QQmlEngine *, QJSEngine *)
{
    // Shared by all engines, hence C++ ownership: an engine that owned it would delete it while
    // the static pointer lives on.
    static QrPictureQml *const self = [] {
        auto *s = new QrPictureQml;
        QJSEngine::setObjectOwnership(s, QJSEngine::CppOwnership);
        return s;
    }();
    return self;
}

QCoro::QmlTask QrPictureQml::save(QQuickItem *region)
{
    return QrPicture::save(region);
}
