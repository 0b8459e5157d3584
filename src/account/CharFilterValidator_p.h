#pragma once

#include <QRegularExpression>
#include <QValidator>
#include <QtQml/qqmlregistration.h>

// Keeps only the characters that match `allowed` (a pattern for one character):
// anything else typed or pasted is dropped, and the rest of the input stays.
class CharFilterValidator : public QValidator
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString allowed READ allowed WRITE setAllowed NOTIFY allowedChanged)

public:
    explicit CharFilterValidator(QObject *parent = nullptr);

    QString allowed() const { return m_allowed.pattern(); }
    void setAllowed(const QString &pattern);

    State validate(QString &input, int &pos) const override;
    // The text with every character that is not allowed removed.
    QString filtered(const QString &text) const;

signals:
    void allowedChanged();

private:
    QRegularExpression m_allowed;
};
