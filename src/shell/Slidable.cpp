/*
 * Tracks swipeable rows through weak pointers, so a destroyed row leaves a null entry that is
 * skipped or pruned. Rows are closed by calling their close method by name, looping over a copy of
 * the list so that a row reporting back meanwhile cannot disturb the loop. PullRefreshState is
 * separate: update() fires each edge signal once, until end() arms them again.
 */
#include "shell/Slidable_p.h"

#include <QJSEngine>

int SlidableBoxController::count() const
{
    return int(controllers().size());
}

QList<QObject *> SlidableBoxController::controllers() const
{
    QList<QObject *> out;
    for (const auto &c : m_controllers) {
        if (c)
            out.append(c.data());
    }
    return out;
}

void SlidableBoxController::prune()
{
    m_controllers.removeIf([](const QPointer<QObject> &c) { return c.isNull(); });
}

void SlidableBoxController::add(QObject *controller)
{
    if (!controller)
        return;
    prune();
    m_controllers.append(controller);
    // A row that is destroyed without saying so still leaves the list.
    connect(controller, &QObject::destroyed, this, [this] {
        // QPointers are already null when destroyed() is emitted, so prune() finds this entry.
        prune();
        emit countChanged();
    });
    emit countChanged();
}

void SlidableBoxController::close()
{
    for (QObject *c : controllers())
        QMetaObject::invokeMethod(c, "close");
}

void SlidableBoxController::dispose(QObject *controller)
{
    const qsizetype before = m_controllers.size();
    m_controllers.removeIf([controller](const QPointer<QObject> &c) { return c.isNull() || c == controller; });
    // Without this, the row's later destruction would announce a count change again.
    if (controller)
        disconnect(controller, &QObject::destroyed, this, nullptr);
    if (m_controllers.size() != before)
        emit countChanged();
}

SlidableGroups *SlidableGroups::instance()
{
    static SlidableGroups *const groups = new SlidableGroups;
    return groups;
}

SlidableGroups *SlidableGroups::create(QQmlEngine *, QJSEngine *)
{
    SlidableGroups *g = instance();
    // Keeps a QML engine from deleting the instance that C++ callers share.
    QJSEngine::setObjectOwnership(g, QJSEngine::CppOwnership);
    return g;
}

void SlidableGroups::opened(const QString &tag, QObject *row)
{
    if (tag.isEmpty() || !row)
        return;
    auto &rows = m_open[tag];
    const auto others = rows;
    // The new row replaces the list before the others close. With A open, opening B leaves [B]; if
    // A then calls closed(), B stays registered.
    rows.clear();
    rows.append(row);
    for (const auto &other : others) {
        if (other && other != row)
            QMetaObject::invokeMethod(other.data(), "close");
    }
    emit groupChanged(tag);
}

void SlidableGroups::closed(const QString &tag, QObject *row)
{
    auto it = m_open.find(tag);
    if (it == m_open.end())
        return;
    it->removeIf([row](const QPointer<QObject> &r) { return r.isNull() || r == row; });
    if (it->isEmpty())
        m_open.erase(it);
    emit groupChanged(tag);
}

bool SlidableGroups::hasOpen(const QString &tag) const
{
    const auto it = m_open.constFind(tag);
    if (it == m_open.cend())
        return false;
    return std::any_of(it->cbegin(), it->cend(), [](const QPointer<QObject> &r) { return !r.isNull(); });
}

void SlidableGroups::closeAll(const QString &tag)
{
    // The tag is removed first, so closed() calls made by these rows return early and the group is
    // announced once, below.
    const auto rows = m_open.take(tag);
    for (const auto &r : rows) {
        if (r)
            QMetaObject::invokeMethod(r.data(), "close");
    }
    emit groupChanged(tag);
}

void PullRefreshState::update(qreal p, qreal m, qreal d)
{
    if (d == 0)
        return;
    // With m 1000 and a bottom threshold of 50, moving forward at 950 or beyond fires. The flag is
    // set before the signal, so a nested update() cannot fire it twice.
    if (p >= m - m_bottomThreshold && d > 0 && !m_bottomCalled) {
        m_bottomCalled = true;
        emit bottom();
    }
    if (p < -m_topThreshold && d < 0 && !m_topCalled) {
        m_topCalled = true;
        emit top();
    }
}

void PullRefreshState::end()
{
    m_topCalled = false;
    m_bottomCalled = false;
}
