// The pictures a window showed, and the scene graph's textures of them, once the window is
// gone; and a window still open keeps its own.

#include "core/ScenePictures.h"

#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGTexture>
#include <QSGTextureProvider>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TstScenePictures : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QQmlEngine *m_engine = nullptr;

    // A shown window with one picture, and the texture the scene graph drew it with.
    std::unique_ptr<QQuickWindow> showPicture(const QString &name, QPointer<QSGTexture> &texture)
    {
        const QString path = m_dir.filePath(name + QStringLiteral(".png"));
        QImage picture(48, 32, QImage::Format_ARGB32);
        picture.fill(Qt::darkCyan);
        if (!picture.save(path))
            return nullptr;
        QQmlComponent component(m_engine);
        component.setData(QStringLiteral("import QtQuick\nWindow { width: 80; height: 60; visible: true\n"
                                         "  Image { objectName: 'picture'; source: '%1' } }")
                              .arg(QUrl::fromLocalFile(path).toString())
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        if (!window || !QTest::qWaitForWindowExposed(window.get())) {
            qWarning() << component.errors();
            return nullptr;
        }
        auto *image = window->findChild<QQuickItem *>(QStringLiteral("picture"));
        if (!image || !QTest::qWaitFor([&] { return image->textureProvider()->texture() != nullptr; }))
            return nullptr;
        texture = image->textureProvider()->texture();
        return window;
    }

private slots:
    void initTestCase()
    {
        // The scene graph that keeps the textures: the one without a GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QVERIFY(m_dir.isValid());
        m_engine = new QQmlEngine(this);
    }

    void texturesGoAfterTheWindow()
    {
        QPointer<QSGTexture> texture;
        auto window = showPicture(QStringLiteral("gone"), texture);
        QVERIFY(window);
        QVERIFY(texture);
        window.reset();
        ScenePictures::release();
        QVERIFY(texture.isNull());
    }

    void anOpenWindowKeepsItsPicture()
    {
        QPointer<QSGTexture> texture;
        auto window = showPicture(QStringLiteral("kept"), texture);
        QVERIFY(window);
        ScenePictures::release();
        QVERIFY(texture);
        // It still draws it.
        const QImage shot = window->grabWindow();
        QCOMPARE(shot.pixelColor(10, 10), QColor(Qt::darkCyan));
        window.reset();
        ScenePictures::release();
        QVERIFY(texture.isNull());
    }
};

QTEST_MAIN(TstScenePictures)
#include "tst_scenepictures.moc"
