/*
 * Paints a text as a QR symbol in a Qt Quick item. setText() encodes and keeps the modules, and
 * paint() draws them centred from that stored matrix, or nothing when encoding failed.
 */
#include "account/qr/QrSymbol_p.h"

#include "core/Log.h"

#include <QPainter>

QrSymbol::QrSymbol(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
    setSmooth(false);
    // Encodes the empty text too, so the matrix holds the writer's answer from the start. Without
    // the m_encoded test in setText(), the text would equal the still empty m_text and be skipped.
    setText(QString());
}

void QrSymbol::setText(const QString &text)
{
    if (text == m_text && m_encoded)
        return;
    const bool changed = text != m_text;
    m_text = text;
    m_matrix = QrCodec::encode(text);
    m_encoded = true;
    // The writer's own words are for the console only.
    if (!m_matrix.isValid())
        qCWarning(lcQr).noquote()
            << QStringLiteral("no QR symbol for a text of %1 characters: %2").arg(text.size()).arg(m_matrix.error);
    if (changed)
        emit textChanged();
    emit symbolChanged();
    update();
}

void QrSymbol::paint(QPainter *painter)
{
    const int side = int(std::min(width(), height()));
    if (!m_matrix.isValid() || side <= 0)
        return;
    const int cells = m_matrix.size + 2 * kQuietZone;
    // Whole pixels keep module edges sharp: 25 cells in a side of 110 get 4 pixels each, 100 in
    // all, leaving 5 on each side. The minimum of 1 covers items with fewer pixels than cells.
    const int module = std::max(1, side / cells);
    const int drawn = module * cells;
    const int left = (int(width()) - drawn) / 2;
    const int top = (int(height()) - drawn) / 2;
    // White goes first and includes the quiet zone, which readers need to find the symbol on a
    // dark background.
    painter->fillRect(QRect(left, top, drawn, drawn), Qt::white);
    for (int y = 0; y < m_matrix.size; ++y) {
        for (int x = 0; x < m_matrix.size; ++x) {
            if (m_matrix.at(x, y))
                painter->fillRect(QRect(left + (x + kQuietZone) * module, top + (y + kQuietZone) * module, module,
                                        module),
                                  Qt::black);
        }
    }
}
