#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoroQmlTask>
#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QJSEngine;
class QQmlEngine;

// What the gallery answers to a picture: where it went, or why it did not.
struct SavedPicture
{
    bool isSuccess = false;
    QString errorMessage;
    // Empty unless it was written.
    QString filePath;
};

// The picture gallery, behind an interface so tests can answer it.
class PictureGallery
{
public:
    virtual ~PictureGallery() = default;
    // Writes one PNG picture.
    virtual SavedPicture saveImage(const QByteArray &png, const QString &name) = 0;

    // Never null; set(nullptr) restores the desktop's one. No ownership is taken.
    static PictureGallery *get();
    static void set(PictureGallery *gallery);
};

// The desktop's gallery: a folder, by default "Kavrel" in the user's pictures folder.
class DesktopPictureGallery : public PictureGallery
{
public:
    explicit DesktopPictureGallery(QString folder = {});
    SavedPicture saveImage(const QByteArray &png, const QString &name) override;

private:
    QString m_folder;
};

// "Save Picture" of the QR views: the captured region, rendered and written into the
// gallery, with one toast for every outcome and the loading mask gone afterwards.
class QrPicture
{
public:
    // True when the picture was written.
    static QCoro::Task<bool> save(QQuickItem *region);
    // How much larger than on screen the picture is drawn.
    static constexpr qreal kPixelRatio = 2;
};

class QrPictureQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(QrPicture)
    QML_SINGLETON

public:
    static QrPictureQml *create(QQmlEngine *, QJSEngine *);
    // Completes with true when the picture was written.
    Q_INVOKABLE QCoro::QmlTask save(QQuickItem *region);

private:
    explicit QrPictureQml(QObject *parent = nullptr) : QObject(parent) {}
};
