#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// Folds all swipeable rows of one page at once. Holds exactly the rows now on screen,
// in the order they were created; each row registers itself and leaves on destruction.
class SlidableBoxController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit SlidableBoxController(QObject *parent = nullptr) : QObject(parent) {}

    int count() const;
    QList<QObject *> controllers() const;

    // A row's swipe controller: any object with a close() method.
    Q_INVOKABLE void add(QObject *controller);
    // Closes every registered row, in list order.
    Q_INVOKABLE void close();
    // Removes the row's controller; one that is not registered changes nothing.
    Q_INVOKABLE void dispose(QObject *controller);

signals:
    void countChanged();

private:
    void prune();
    QList<QPointer<QObject>> m_controllers;
};

// Swipe groups by tag: opening a row closes the other open rows of its tag, and while a
// row of a tag is open the rows of that tag are locked (a tap closes the open rows).
class SlidableGroups : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static SlidableGroups *instance();
    static SlidableGroups *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE void opened(const QString &tag, QObject *row);
    Q_INVOKABLE void closed(const QString &tag, QObject *row);
    Q_INVOKABLE bool hasOpen(const QString &tag) const;
    Q_INVOKABLE void closeAll(const QString &tag);

signals:
    void groupChanged(const QString &tag);

private:
    explicit SlidableGroups(QObject *parent = nullptr) : QObject(parent) {}
    QHash<QString, QList<QPointer<QObject>>> m_open;
};

// Turns a list's scroll updates into two callbacks, each at most once per scroll.
// p: scroll offset from the list's start (negative when pulled beyond it), m: largest
// offset, d: this update's movement (positive towards the far end).
class PullRefreshState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal topThreshold MEMBER m_topThreshold NOTIFY thresholdsChanged)
    Q_PROPERTY(qreal bottomThreshold MEMBER m_bottomThreshold NOTIFY thresholdsChanged)

public:
    explicit PullRefreshState(QObject *parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE void update(qreal p, qreal m, qreal d);
    Q_INVOKABLE void end();

signals:
    void top();
    void bottom();
    void thresholdsChanged();

private:
    qreal m_topThreshold = 0;
    qreal m_bottomThreshold = 0;
    bool m_topCalled = false;
    bool m_bottomCalled = false;
};
