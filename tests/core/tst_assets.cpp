// The bundled pictures and the application's fonts: every picture a view or the C++
// names is there and is a real picture, no two names share one picture unless listed
// as aliases, and every text resolves to the theme's families.
#include "core/Appearance.h"
#include "core/Global.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QRawFont>
#include <QRegularExpression>
#include <QTest>
#include <QTextLayout>

namespace {

QString sourceDir()
{
    return qEnvironmentVariable("KAVREL_SOURCE_DIR");
}

// "assets/images/x.png" and "images/x.png" as string literals in the client's sources.
QMap<QString, QString> literalPicturePaths()
{
    static const QRegularExpression literal(
        QStringLiteral(R"re("((?:assets/)?(?:images|filetypes|icons)/[A-Za-z0-9_@.-]+\.(?:png|ico|svg|jpg))")re"));
    QMap<QString, QString> found; // path below assets/ -> first file naming it
    QDirIterator it(sourceDir() + QStringLiteral("/src"),
                    {QStringLiteral("*.qml"), QStringLiteral("*.js"), QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // Comments give examples, not pictures.
        QStringList code;
        for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            const QString t = line.trimmed();
            if (!t.startsWith(QLatin1String("//")) && !t.startsWith(QLatin1Char('*')))
                code << line;
        }
        auto m = literal.globalMatch(code.join(QLatin1Char('\n')));
        while (m.hasNext()) {
            QString path = m.next().captured(1);
            if (path.startsWith(QLatin1String("assets/")))
                path = path.mid(7);
            if (!found.contains(path))
                found.insert(path, QDir(sourceDir()).relativeFilePath(file));
        }
    }
    return found;
}

// Names the views build at run time ("radio_" + state + ".png" and the like).
const QStringList composedPicturePaths = {
    QStringLiteral("images/radio_0.png"),
    QStringLiteral("images/radio_1.png"),
    QStringLiteral("images/show.png"),
    QStringLiteral("images/hide.png"),
    QStringLiteral("images/accept_video.png"),
    QStringLiteral("images/accept_voice.png"),
    QStringLiteral("filetypes/file_audio.png"),
    QStringLiteral("filetypes/file_excel.png"),
    QStringLiteral("filetypes/file_image.png"),
    QStringLiteral("filetypes/file_pdf.png"),
    QStringLiteral("filetypes/file_ppt.png"),
    QStringLiteral("filetypes/file_video.png"),
    QStringLiteral("filetypes/file_word.png"),
    QStringLiteral("filetypes/file_zip.png"),
    QStringLiteral("filetypes/file_unknown.png"),
};

// The flicker's blank phase of the tray icon is meant to show nothing.
const QStringList blankPictures = {QStringLiteral("images/favicon_null.ico")};

struct ManifestEntry
{
    QString output;
    QList<QSize> sizes; // one, or one per picture of an icon file
};

struct Manifest
{
    QList<ManifestEntry> entries;
    QMultiMap<QString, QString> aliases; // file -> the file it is a copy of
};

Manifest readManifest()
{
    Manifest m;
    QFile f(sourceDir() + QStringLiteral("/assets/pictures.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return m;
    static const QRegularExpression comment(QStringLiteral("(^|\\s)#.*$"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QString &raw : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QStringList fields = QString(raw).remove(comment).trimmed().split(space, Qt::SkipEmptyParts);
        if (fields.size() == 3 && fields[0] == QLatin1String("alias")) {
            m.aliases.insert(fields[1], fields[2]);
        } else if (fields.size() >= 3) {
            ManifestEntry e{fields[0], {}};
            for (const QString &side : fields[1].split(QLatin1Char(','))) {
                const QStringList wh = side.split(QLatin1Char('x'));
                e.sizes.append(QSize(wh[0].toInt(), wh.value(1, wh[0]).toInt()));
            }
            m.entries.append(e);
        }
    }
    return m;
}

// The bundled picture files (not the sounds, not the licence).
QStringList bundledPictures()
{
    QStringList out;
    const QString root = Global::assetPath(QString());
    for (const char *dir : {"images", "filetypes", "icons"}) {
        QDirIterator it(root + QLatin1String(dir), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(root).relativeFilePath(it.next());
    }
    out.sort();
    return out;
}

bool isFlat(const QImage &image)
{
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (line[x] != first)
                return false;
        }
    }
    return true;
}

} // namespace

class TestAssets : public QObject
{
    Q_OBJECT

private slots:
    void namedPicturesExist_data();
    void namedPicturesExist();
    void manifestRendered();
    void noTwoNamesShareAPicture();
    void fontsResolveToTheThemeFamilies();
    void viewsUseTheApplicationFont();
    void windowIconHasEverySize();
};

void TestAssets::namedPicturesExist_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("namedIn");
    const auto literals = literalPicturePaths();
    // The scan itself works: the sources name dozens of pictures.
    QVERIFY2(literals.size() > 30, qPrintable(QString::number(literals.size())));
    for (auto it = literals.cbegin(); it != literals.cend(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.key() << it.value();
    for (const QString &path : composedPicturePaths) {
        if (!literals.contains(path))
            QTest::newRow(qPrintable(path)) << path << QStringLiteral("(composed at run time)");
    }
}

void TestAssets::namedPicturesExist()
{
    QFETCH(QString, path);
    QFETCH(QString, namedIn);
    const QString file = Global::assetPath(path);
    QVERIFY2(QFile::exists(file),
             qPrintable(path + QStringLiteral(" named in ") + namedIn + QStringLiteral(" is missing")));
    QImageReader reader(file);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(path + QStringLiteral(": ") + reader.errorString()));
    if (blankPictures.contains(path)) {
        QVERIFY(isFlat(image));
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    } else {
        // A placeholder square is one colour; a picture is not.
        QVERIFY2(!isFlat(image), qPrintable(path + QStringLiteral(" is a flat square")));
    }
    if (path.endsWith(QLatin1String(".png"))) {
        QString hi = file;
        hi.insert(hi.size() - 4, QLatin1String("@2x"));
        QCOMPARE(QImageReader(hi).size(), image.size() * 2);
    }
}

void TestAssets::manifestRendered()
{
    const Manifest m = readManifest();
    QVERIFY(m.entries.size() > 50);
    for (const ManifestEntry &e : m.entries) {
        const QString file = Global::assetPath(e.output);
        QVERIFY2(QFile::exists(file), qPrintable(e.output));
        if (e.output.endsWith(QLatin1String(".svg")))
            continue;
        QImageReader reader(file);
        QCOMPARE(reader.imageCount(), int(e.sizes.size()));
        for (const QSize size : e.sizes) {
            QCOMPARE(reader.read().size(), size);
            reader.jumpToNextImage();
        }
    }
    for (auto it = m.aliases.cbegin(); it != m.aliases.cend(); ++it)
        QVERIFY2(QFile::exists(Global::assetPath(it.key())), qPrintable(it.key()));
}

void TestAssets::noTwoNamesShareAPicture()
{
    const Manifest m = readManifest();
    const QStringList files = bundledPictures();
    QVERIFY(files.size() > 100);
    QHash<QByteArray, QStringList> byContent;
    for (const QString &name : files) {
        QFile f(Global::assetPath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        byContent[QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)] << name;
    }
    auto aliased = [&](const QString &a, const QString &b) {
        return m.aliases.contains(a, b) || m.aliases.contains(b, a);
    };
    for (const QStringList &same : std::as_const(byContent)) {
        for (int i = 1; i < same.size(); ++i) {
            QVERIFY2(aliased(same[0], same[i]),
                     qPrintable(same.join(QStringLiteral(", ")) + QStringLiteral(" are the same picture")));
        }
    }
}

namespace {
// The families the shaper really drew a text with, in order of the runs.
QStringList drawnFamilies(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun &run : layout.glyphRuns())
        families.append(run.rawFont().familyName());
    return families;
}
} // namespace

void TestAssets::fontsResolveToTheThemeFamilies()
{
    const QStringList families = Appearance::fontFamilies();
    QCOMPARE(families, QStringList({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Color Emoji")}));
    const QStringList installed = QFontDatabase::families();
    for (const QString &family : families)
        QVERIFY2(installed.contains(family), qPrintable(family + QStringLiteral(" is not installed")));

    Appearance::installFonts();
    QCOMPARE(QGuiApplication::font().families(), families);
    // The font actually used, not just the name asked for.
    QCOMPARE(QFontInfo(QGuiApplication::font()).family(), families.first());
    QFont bold = QGuiApplication::font();
    bold.setBold(true);
    QCOMPARE(QFontInfo(bold).family(), families.first());
    QVERIFY(QFont::substitutes(families.first()).contains(families.last(), Qt::CaseInsensitive));
    // What the shaper draws with: Latin and Chinese from the first family, emoji in
    // colour (the desktop's sans family has its own monochrome faces in that block).
    QCOMPARE(drawnFamilies(QStringLiteral("A中文"), QGuiApplication::font()), QStringList{families.first()});
    QCOMPARE(drawnFamilies(QStringLiteral("\U0001F600"), QGuiApplication::font()), QStringList{families.last()});
}

void TestAssets::viewsUseTheApplicationFont()
{
    Appearance::installFonts();
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        Item {
            property var text: plain.font.family
            property var label: control.font.family
            property var button: pushed.font.family
            Text { id: plain; text: "A" }
            Label { id: control; text: "A" }
            Button { id: pushed; text: "A" }
        }
    )",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    for (const char *property : {"text", "label", "button"})
        QCOMPARE(root->property(property).toString(), QStringLiteral("Noto Sans CJK SC"));
}

void TestAssets::windowIconHasEverySize()
{
    const QIcon icon = Appearance::windowIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (const int side : {16, 24, 32, 48, 64, 128, 256})
        QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
    // Each size is its own picture, decoded when asked for; a size in between or past
    // the largest comes scaled from the nearest picture, never blank.
    for (const int side : {16, 20, 48, 100, 256, 512}) {
        const QImage image = icon.pixmap(QSize(side, side), 1.0).toImage();
        QCOMPARE(image.size(), QSize(side, side));
        QVERIFY2(image.pixelColor(side / 2, side / 2).alpha() > 0, qPrintable(QString::number(side)));
    }
    QVERIFY(!icon.isNull());
    QVERIFY(QIcon(icon).availableSizes() == sizes);

    // The desktop entry names the icon the install step puts in the icon theme.
    QFile entry(sourceDir() + QStringLiteral("/assets/kavrel.desktop"));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    QVERIFY(text.contains(QStringLiteral("\nIcon=kavrel\n")));
    QVERIFY(QFile::exists(Global::assetPath(QStringLiteral("icons/kavrel.svg"))));
}

QTEST_MAIN(TestAssets)
#include "tst_assets.moc"
