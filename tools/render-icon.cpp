// Renders an SVG from assets/icons-src to the PNG the views load:
//   g++ -std=c++20 -fPIC tools/render-icon.cpp -o /tmp/render-icon $(pkg-config --cflags --libs Qt6Gui Qt6Svg)
//   QT_QPA_PLATFORM=offscreen /tmp/render-icon assets/icons-src/chat.svg 58 58 assets/images/chat.png
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>
// render SRC.svg W H OUT.png
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 5) return 2;
    QSvgRenderer r(QString::fromLocal8Bit(argv[1]));
    if (!r.isValid()) return 3;
    QImage img(atoi(argv[2]), atoi(argv[3]), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    r.render(&p);
    p.end();
    return img.save(QString::fromLocal8Bit(argv[4])) ? 0 : 4;
}
