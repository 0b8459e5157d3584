#pragma once

#include "account/qr/QrCodec.h"

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The QR symbol of a text, drawn on white with a quiet zone, square modules on whole
// pixels. A text the writer refuses (too long, or empty) draws nothing and is not
// `valid`: the view shows a plain message in the symbol's place.
class QrSymbol : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY symbolChanged)
    Q_PROPERTY(int modules READ modules NOTIFY symbolChanged)

public:
    explicit QrSymbol(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool valid() const { return m_matrix.isValid(); }
    int modules() const { return m_matrix.size; }

    void paint(QPainter *painter) override;

    // Modules of quiet zone on each side.
    static constexpr int kQuietZone = 2;

signals:
    void textChanged();
    void symbolChanged();

private:
    QString m_text;
    QrMatrix m_matrix;
    bool m_encoded = false;
};
