#include "core/Appearance.h"

#include "core/Global.h"

#include <QFont>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <utility>

namespace Appearance {

namespace {
const QString textFamily = QStringLiteral("Noto Sans CJK SC");
const QString emojiFamily = QStringLiteral("Noto Color Emoji");

// One picture file per size, decoded when a size is asked for and not kept: the
// window system copies the icon once per window, and a QIcon of files would hold
// every decoded size (some 350 KiB) for the whole run.
class SizedFilesIconEngine final : public QIconEngine
{
public:
    explicit SizedFilesIconEngine(QList<std::pair<int, QString>> files)
        : m_files(std::move(files))
    {
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        if (m_files.isEmpty() || size.isEmpty())
            return {};
        // The smallest picture at least as large as asked, else the largest one.
        const int want = qMax(size.width(), size.height());
        const QString *path = &m_files.constLast().second;
        for (const auto &[side, file] : std::as_const(m_files)) {
            if (side >= want) {
                path = &file;
                break;
            }
        }
        QImage image(*path);
        if (image.isNull())
            return {};
        if (image.size() != size)
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return QPixmap::fromImage(std::move(image));
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (const auto &entry : std::as_const(m_files))
            sizes.append(QSize(entry.first, entry.first));
        return sizes;
    }

    bool isNull() override { return m_files.isEmpty(); }
    QIconEngine *clone() const override { return new SizedFilesIconEngine(m_files); }
    QString key() const override { return QStringLiteral("SizedFilesIconEngine"); }

private:
    QList<std::pair<int, QString>> m_files; // by size, smallest first
};

} // namespace

QStringList fontFamilies()
{
    return {textFamily, emojiFamily};
}

void installFonts()
{
    QFont::insertSubstitution(textFamily, emojiFamily);
    QFont font = QGuiApplication::font();
    font.setFamilies(fontFamilies());
    font.setStyleHint(QFont::SansSerif);
    QGuiApplication::setFont(font);
}

QIcon windowIcon()
{
    QList<std::pair<int, QString>> files;
    for (const int side : {16, 24, 32, 48, 64, 128, 256})
        files.append({side, Global::assetPath(QStringLiteral("icons/kavrel-%1.png").arg(side))});
    return QIcon(new SizedFilesIconEngine(std::move(files)));
}

} // namespace Appearance
