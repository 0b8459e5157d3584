/*
 * Filters text one UTF-16 unit at a time against a single pattern, rewriting the input in place
 * rather than rejecting it.
 */
#include "account/CharFilterValidator_p.h"

CharFilterValidator::CharFilterValidator(QObject *parent) : QValidator(parent)
{
    setAllowed(QStringLiteral("[0-9a-zA-Z_]"));
}

void CharFilterValidator::setAllowed(const QString &pattern)
{
    if (m_allowed.pattern() == pattern && m_allowed.isValid())
        return;
    m_allowed.setPattern(pattern);
    emit allowedChanged();
    emit changed();
}

QValidator::State CharFilterValidator::validate(QString &input, int &pos) const
{
    QString kept;
    kept.reserve(input.size());
    int newPos = pos;
    for (int i = 0; i < input.size(); ++i) {
        const QString ch = input.mid(i, 1);
        // An invalid pattern matches nothing, so every character is dropped; an empty match, as
        // "a*" gives on "b", does not count either.
        if (m_allowed.isValid()
            && m_allowed.match(ch, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption)
                       .capturedLength()
                   == 1) {
            kept += ch;
        } else if (i < pos) {
            // Only removals before the cursor move it: with the default pattern, "a-b" at 2
            // becomes "ab" at 1.
            --newPos;
        }
    }
    input = kept;
    pos = qBound(0, newPos, int(input.size()));
    return Acceptable;
}

QString CharFilterValidator::filtered(const QString &text) const
{
    QString copy = text;
    int pos = int(copy.size());
    validate(copy, pos);
    return copy;
}
