// Leaks pictures the way the app's own code could: an image drawn into and a pixmap
// made from it, both dropped without being freed.
// leaks_reported.sh checks that LeakSanitizer, with the project's suppressions, still
// reports every one of them.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <cstdio>

namespace {

// Not inlined: the reports must name these frames in an optimised build too.
[[gnu::noinline]] QImage *leakedImage()
{
    auto *image = new QImage(48, 48, QImage::Format_ARGB32_Premultiplied);
    image->fill(Qt::transparent);
    QPainter painter(image);
    painter.setBrush(Qt::red);
    painter.drawEllipse(0, 0, 48, 48);
    return image;
}

[[gnu::noinline]] QPixmap *leakedPixmap(const QImage &image)
{
    return new QPixmap(QPixmap::fromImage(image));
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QImage *image = leakedImage();
    QPixmap *pixmap = leakedPixmap(*image);
    std::printf("probe: image %dx%d, pixmap %dx%d\n", image->width(), image->height(), pixmap->width(),
                pixmap->height());
    image = nullptr;
    pixmap = nullptr;
    return 0;
}
