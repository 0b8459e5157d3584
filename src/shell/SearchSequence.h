#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

// The order of one search page's replies. Every new keyword, and the field emptied, moves
// the sequence on; a reply that started under an earlier number is dropped when it
// arrives, so a slow answer for "a" never replaces the rows of "ab", an emptied field
// stays empty, and a load-more that was running when the keyword changed lands nowhere.
// A load-more of the current keyword runs under the current number.
class SearchSequence : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int current READ current NOTIFY currentChanged)

public:
    explicit SearchSequence(QObject *parent = nullptr) : QObject(parent) {}

    int current() const { return m_current; }
    // A new keyword (or none): the replies of every earlier one are stale from now on.
    Q_INVOKABLE int next();

    // The task's result, or an undefined value when, by the time it ends, the sequence has
    // moved on from the number it started under, the page that owns the sequence is gone,
    // or the session has ended. The task's own failure is its own business.
    static QCoro::Task<QVariant> guard(SearchSequence *sequence, QCoro::Task<QVariant> task);

signals:
    void currentChanged();

private:
    int m_current = 0;
};
