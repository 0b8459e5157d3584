// Renders every bundled picture listed in assets/pictures.txt into OUTDIR (the
// "assets" folder beside the program). Icons are glyphs of the Material Icons font,
// artwork is our own SVG; both take their colours from the theme's palette.
//
//   render-assets MANIFEST THEME_QML ARTWORK_DIR ICON_FONT CODEPOINTS OUTDIR STAMP
//
// Manifest lines: OUTPUT SIZE SOURCE [key=value ...]
//   OUTPUT  path below OUTDIR (.png gets a second picture NAME@2x.png at twice the size; .ico
//           holds a picture for each of its sizes; .svg is the artwork with its colours filled in)
//   SIZE    N or WxH, the picture's size in pixels at 1x (the views' design units); for .ico
//           a list of sizes, "16,24,32", one picture each
//   SOURCE  md:GLYPH (a Material icon), svg:FILE (artwork, below ARTWORK_DIR) or blank
//   keys    color=  the glyph's colour: a theme colour name or #RRGGBB (default "text")
//           bg=     circle | rounded | none: a plate drawn under the glyph
//           plate=  the plate's colour (theme name or #RRGGBB)
//           glyph=  the glyph's side as a fraction of the picture (default 1, or 0.56 on a plate)
//           alpha=  opacity of the glyph (0..1)
//           scales= 1: no @2x picture (icons made at each exact size)
// "alias FILE SAME-AS" copies a file made above under a second name.
// In SVG artwork, {{name}} stands for the theme colour of that name.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>
#include <QTextStream>
#include <QtEndian>
#include <algorithm>
#include <cstdio>

namespace {

struct Context
{
    QHash<QString, QColor> palette;
    QHash<QString, char32_t> codepoints;
    QString artworkDir;
    QString fontFile;
};

[[noreturn]] void fail(const QString &message)
{
    std::fprintf(stderr, "render-assets: %s\n", qPrintable(message));
    std::exit(1);
}

QString readText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1").arg(path));
    return QString::fromUtf8(f.readAll());
}

// The white theme's value of every colour in core/Theme.h, by name: a member
// `QColor m_NAME{"#RRGGBB"}` or a getter `QColor NAME() const { return QColor(white() ? "#RRGGBB" : ...`.
QHash<QString, QColor> readPalette(const QString &themeHeader)
{
    QHash<QString, QColor> palette;
    static const QRegularExpression re(QStringLiteral(
        R"re(QColor\s+(?:m_)?(\w+)(?:\(\)\s*const\s*\{\s*return\s+QColor\(white\(\)\s*\?\s*|\{)"(#[0-9A-Fa-f]{6})")re"));
    auto it = re.globalMatch(readText(themeHeader));
    while (it.hasNext()) {
        const auto m = it.next();
        palette.insert(m.captured(1), QColor(m.captured(2)));
    }
    if (palette.isEmpty())
        fail(QStringLiteral("no colours in %1").arg(themeHeader));
    palette.insert(QStringLiteral("white"), QColor(Qt::white));
    return palette;
}

// "name": e8b6, lines of the font's SCSS codepoint map.
QHash<QString, char32_t> readCodepoints(const QString &scss)
{
    QHash<QString, char32_t> map;
    static const QRegularExpression re(QStringLiteral(R"re("([a-z0-9_]+)"\s*:\s*([0-9a-f]+))re"));
    auto it = re.globalMatch(readText(scss));
    while (it.hasNext()) {
        const auto m = it.next();
        map.insert(m.captured(1), char32_t(m.captured(2).toUInt(nullptr, 16)));
    }
    if (map.isEmpty())
        fail(QStringLiteral("no codepoints in %1").arg(scss));
    return map;
}

QColor colour(const Context &ctx, const QString &value)
{
    if (value.startsWith(QLatin1Char('#'))) {
        const QColor c(value);
        if (!c.isValid())
            fail(QStringLiteral("bad colour %1").arg(value));
        return c;
    }
    const auto it = ctx.palette.constFind(value);
    if (it == ctx.palette.cend())
        fail(QStringLiteral("no theme colour %1").arg(value));
    return *it;
}

struct Entry
{
    QString output;
    QSize size;
    QList<QSize> sizes;
    QString source;
    QHash<QString, QString> keys;
    int line = 0;
};

void drawGlyph(QPainter &p, const Context &ctx, const Entry &e, const QRectF &box)
{
    const QString name = e.source.mid(3);
    const auto cp = ctx.codepoints.constFind(name);
    if (cp == ctx.codepoints.cend())
        fail(QStringLiteral("line %1: no icon %2").arg(e.line).arg(name));
    const qreal side = qMin(box.width(), box.height());
    QRawFont font(ctx.fontFile, side);
    if (!font.isValid())
        fail(QStringLiteral("cannot load %1").arg(ctx.fontFile));
    const char32_t ucs[] = {*cp};
    const auto glyphs = font.glyphIndexesForString(QString::fromUcs4(ucs, 1));
    if (glyphs.isEmpty() || glyphs.first() == 0)
        fail(QStringLiteral("line %1: the font has no glyph %2").arg(e.line).arg(name));
    QPainterPath path = font.pathForGlyph(glyphs.first());
    // The icons sit in a square em box from the ascent down to the baseline.
    const qreal em = font.ascent() + font.descent();
    QTransform t;
    t.translate(box.center().x() - side / 2, box.center().y() - side / 2 + font.ascent() * side / em);
    t.scale(side / em, side / em);
    QColor c = colour(ctx, e.keys.value(QStringLiteral("color"), QStringLiteral("text")));
    if (e.keys.contains(QStringLiteral("alpha")))
        c.setAlphaF(e.keys.value(QStringLiteral("alpha")).toDouble());
    p.fillPath(t.map(path), c);
}

// The artwork's SVG with its {{name}} colours filled in.
QByteArray artwork(const Context &ctx, const Entry &e)
{
    const QString svg = readText(ctx.artworkDir + QLatin1Char('/') + e.source.mid(4));
    static const QRegularExpression token(QStringLiteral(R"(\{\{(\w+)\}\})"));
    QString out;
    qsizetype last = 0;
    auto it = token.globalMatch(svg);
    while (it.hasNext()) {
        const auto m = it.next();
        out += svg.mid(last, m.capturedStart() - last) + colour(ctx, m.captured(1)).name();
        last = m.capturedEnd();
    }
    out += svg.mid(last);
    return out.toUtf8();
}

QImage render(const Context &ctx, const Entry &e, qreal scale)
{
    const QSize px(qRound(e.size.width() * scale), qRound(e.size.height() * scale));
    QImage img(px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF full(QPointF(0, 0), QSizeF(px));
    if (e.source.startsWith(QLatin1String("md:"))) {
        const QString bg = e.keys.value(QStringLiteral("bg"), QStringLiteral("none"));
        qreal fraction = e.keys
                             .value(QStringLiteral("glyph"),
                                    bg == QLatin1String("none") ? QStringLiteral("1") : QStringLiteral("0.56"))
                             .toDouble();
        if (bg != QLatin1String("none")) {
            p.setPen(Qt::NoPen);
            p.setBrush(colour(ctx, e.keys.value(QStringLiteral("plate"), QStringLiteral("primary"))));
            if (bg == QLatin1String("circle"))
                p.drawEllipse(full);
            else if (bg == QLatin1String("rounded"))
                p.drawRoundedRect(full, full.width() * 0.24, full.height() * 0.24);
            else
                fail(QStringLiteral("line %1: unknown plate %2").arg(e.line).arg(bg));
        }
        const QSizeF glyphSize = full.size() * fraction;
        drawGlyph(p, ctx, e, QRectF(full.center() - QPointF(glyphSize.width() / 2, glyphSize.height() / 2), glyphSize));
    } else if (e.source.startsWith(QLatin1String("svg:"))) {
        QSvgRenderer r(artwork(ctx, e));
        if (!r.isValid())
            fail(QStringLiteral("line %1: %2 is not valid SVG").arg(e.line).arg(e.source));
        r.setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
        r.render(&p, full);
    } else if (e.source != QLatin1String("blank")) {
        fail(QStringLiteral("line %1: unknown source %2").arg(e.line).arg(e.source));
    }
    p.end();
    return img;
}

void save(const QImage &img, const QString &path, int line)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImageWriter w(path);
    if (path.endsWith(QLatin1String(".png")))
        w.setCompression(9);
    if (!w.write(img))
        fail(QStringLiteral("line %1: cannot write %2: %3").arg(line).arg(path, w.errorString()));
}

// An icon file of PNG pictures, one per size, so a tray or taskbar of any size picks
// a picture made for it instead of scaling one.
void saveIcon(const QList<QImage> &images, const QString &path, int line)
{
    QByteArray out;
    auto put16 = [&out](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    auto put32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    QList<QByteArray> pngs;
    for (const QImage &img : images) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (img.width() > 256 || img.height() > 256 || !img.save(&buffer, "PNG"))
            fail(QStringLiteral("line %1: cannot make %2").arg(line).arg(path));
        pngs.append(png);
    }
    put16(0);
    put16(1); // icon
    put16(quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        out.append(char(images[i].width() % 256)); // 0 stands for 256
        out.append(char(images[i].height() % 256));
        out.append(char(0)); // no palette
        out.append(char(0));
        put16(1);  // planes
        put16(32); // bits per pixel
        put32(quint32(pngs[i].size()));
        put32(offset);
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray &png : std::as_const(pngs))
        out += png;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size())
        fail(QStringLiteral("line %1: cannot write %2").arg(line).arg(path));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 8) {
        std::fprintf(stderr, "usage: render-assets MANIFEST THEME_QML ARTWORK_DIR ICON_FONT CODEPOINTS OUTDIR STAMP\n");
        return 2;
    }
    const QStringList args = app.arguments();
    Context ctx;
    ctx.palette = readPalette(args[2]);
    ctx.artworkDir = args[3];
    ctx.fontFile = args[4];
    ctx.codepoints = readCodepoints(args[5]);
    const QString outDir = args[6];

    const QStringList lines = readText(args[1]).split(QLatin1Char('\n'));
    QSet<QString> produced;
    int count = 0;
    for (int i = 0; i < lines.size(); ++i) {
        // A comment starts with "#" at the start of a line or after a space ("plate=#..." is a colour).
        static const QRegularExpression comment(QStringLiteral("(^|\\s)#.*$"));
        const QString line = QString(lines[i]).remove(comment).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList f = line.split(QRegularExpression(QStringLiteral("\\s+")));
        if (f[0] == QLatin1String("alias")) {
            // The same picture under a second name: a copy of that one file.
            if (f.size() != 3 || !produced.contains(f[2]) || produced.contains(f[1]))
                fail(QStringLiteral("line %1: alias FILE SAME-AS, after SAME-AS").arg(i + 1));
            const QString to = outDir + QLatin1Char('/') + f[1];
            QDir().mkpath(QFileInfo(to).absolutePath());
            QFile::remove(to);
            if (!QFile::copy(outDir + QLatin1Char('/') + f[2], to))
                fail(QStringLiteral("line %1: cannot copy to %2").arg(i + 1).arg(to));
            produced.insert(f[1]);
            continue;
        }
        if (f.size() < 3)
            fail(QStringLiteral("line %1: OUTPUT SIZE SOURCE expected").arg(i + 1));
        Entry e;
        e.line = i + 1;
        e.output = f[0];
        // An icon file holds one picture per size of a list ("16,24,32").
        for (const QString &side : f[1].split(QLatin1Char(','))) {
            const QStringList wh = side.split(QLatin1Char('x'));
            e.sizes.append(QSize(wh[0].toInt(), wh.value(1, wh[0]).toInt()));
        }
        e.size = e.sizes.first();
        if (std::any_of(e.sizes.cbegin(), e.sizes.cend(), [](QSize z) { return z.isEmpty(); })
            || (e.sizes.size() > 1 && !e.output.endsWith(QLatin1String(".ico")))
            || e.output.contains(QLatin1String("..")))
            fail(QStringLiteral("line %1: bad entry").arg(e.line));
        if (produced.contains(e.output))
            fail(QStringLiteral("line %1: %2 listed twice").arg(e.line).arg(e.output));
        produced.insert(e.output);
        e.source = f[2];
        for (int k = 3; k < f.size(); ++k)
            e.keys.insert(f[k].section(QLatin1Char('='), 0, 0), f[k].section(QLatin1Char('='), 1));
        const QString path = outDir + QLatin1Char('/') + e.output;
        if (path.endsWith(QLatin1String(".svg"))) {
            // Artwork kept as SVG (the desktop entry's scalable icon).
            if (!e.source.startsWith(QLatin1String("svg:")))
                fail(QStringLiteral("line %1: an .svg output needs svg: artwork").arg(e.line));
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(artwork(ctx, e)) < 0)
                fail(QStringLiteral("line %1: cannot write %2").arg(e.line).arg(path));
            ++count;
            continue;
        }
        if (path.endsWith(QLatin1String(".ico"))) {
            QList<QImage> images;
            for (const QSize side : std::as_const(e.sizes)) {
                Entry one = e;
                one.size = side;
                images.append(render(ctx, one, 1));
            }
            saveIcon(images, path, e.line);
            ++count;
            continue;
        }
        save(render(ctx, e, 1), path, e.line);
        if (path.endsWith(QLatin1String(".png")) && e.keys.value(QStringLiteral("scales")) != QLatin1String("1")) {
            QString hi = e.output;
            hi.insert(hi.size() - 4, QLatin1String("@2x"));
            save(render(ctx, e, 2), outDir + QLatin1Char('/') + hi, e.line);
            produced.insert(hi);
        }
        ++count;
    }
    QFile stamp(args[7]);
    if (!stamp.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write %1").arg(args[7]));
    stamp.write(QByteArray::number(count) + " pictures\n");
    return 0;
}
