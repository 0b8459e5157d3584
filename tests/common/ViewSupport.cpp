/*
 * Finds items in a Qt Quick scene by walking childItems breadth first, and takes a test's window
 * from loading through showing to quitting. One private walk does the searching: a collecting
 * visitor lets it run to the end, a first-match visitor stops it, and the lookups by name,
 * property or covered area are predicates handed to those two. For the window, loadRootView comes
 * first, then showWindow, which accepts the null a failed load returns. quitAsTheApplication
 * belongs last, while the views still exist.
 */
#include "ViewSupport.h"

#include <QColor>
#include <QCoreApplication>
#include <QJSValue>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace viewtest {

void failOnViewWarnings()
{
    // The lookahead belongs to the first alternative only: a message starting with qrc:, file: or
    // <Unknown File> counts unless it holds "Cannot open: file:". "Too many arguments" stands
    // outside the anchor and matches anywhere in a message.
    static const QRegularExpression viewWarning(QStringLiteral(
        "^(?!.*Cannot open: file:)(?:(?:qrc|file):|<Unknown File>)|Too many arguments"));
    QTest::failOnWarning(viewWarning);
}

namespace {

// Visits breadth first until `visit` returns false.
void walk(QQuickItem *from, const std::function<bool(QQuickItem *)> &visit)
{
    // A null start visits nothing, so the lookups built on this give an empty list or null.
    if (!from)
        return;
    QList<QQuickItem *> queue{from};
    while (!queue.isEmpty()) {
        QQuickItem *item = queue.takeFirst();
        if (!visit(item))
            return;
        // Children join the back of the queue, so a whole level is visited before the next one.
        queue << item->childItems();
    }
}

std::function<bool(QQuickItem *)> hasName(const QString &objectName, Visibility v)
{
    // The name is captured by value because the predicate outlives this call. isVisible() is the
    // effective state: an item under a hidden parent is not visible either.
    return [objectName, v](QQuickItem *item) {
        return item->objectName() == objectName && (v == Visibility::Any || item->isVisible());
    };
}

} // namespace

QList<QQuickItem *> itemsWhere(QQuickItem *from, const std::function<bool(QQuickItem *)> &match)
{
    QList<QQuickItem *> found;
    walk(from, [&](QQuickItem *item) {
        if (match(item))
            found << item;
        return true;
    });
    return found;
}

QQuickItem *firstWhere(QQuickItem *from, const std::function<bool(QQuickItem *)> &match)
{
    QQuickItem *found = nullptr;
    walk(from, [&](QQuickItem *item) {
        if (match(item))
            found = item;
        // Returning false ends the walk at the first match, the one nearest the root.
        return found == nullptr;
    });
    return found;
}

QList<QQuickItem *> named(QQuickItem *from, const QString &objectName, Visibility v)
{
    return itemsWhere(from, hasName(objectName, v));
}

QQuickItem *firstNamed(QQuickItem *from, const QString &objectName, Visibility v)
{
    return firstWhere(from, hasName(objectName, v));
}

QQuickItem *oneNamed(QQuickItem *from, const QString &objectName, Visibility v)
{
    const QList<QQuickItem *> all = named(from, objectName, v);
    return all.size() == 1 ? all.first() : nullptr;
}

QList<QQuickItem *> withProperty(QQuickItem *from, const char *property, const QVariant &value)
{
    // An item without the property yields an invalid QVariant, so it matches only when the wanted
    // value is invalid too.
    return itemsWhere(from, [property, &value](QQuickItem *item) { return item->property(property) == value; });
}

QStringList layersOver(QQuickItem *from, const QRectF &rect)
{
    const QList<QQuickItem *> items = itemsWhere(from, [&rect](QQuickItem *item) {
        if (!(item->flags() & QQuickItem::ItemHasContents) || !item->isVisible())
            return false;
        // Opacity, unlike visibility, is not passed down to an item's own property, so each
        // ancestor is checked.
        for (QQuickItem *i = item; i; i = i->parentItem())
            if (i->opacity() <= 0)
                return false;
        if (item->inherits("QQuickRectangle") && item->property("color").value<QColor>().alpha() == 0) {
            const QJSValue gradient = item->property("gradient").value<QJSValue>();
            if (gradient.isUndefined() || gradient.isNull())
                return false;
        }
        // Compared in scene coordinates: an item 999 wide does not cover a rect 1000 wide.
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).contains(rect);
    });
    QStringList out;
    for (QQuickItem *item : items)
        out << QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(item->metaObject()->className()), item->objectName());
    return out;
}

QQuickWindow *loadRootView(QQmlApplicationEngine *engine)
{
    engine->load(QUrl(QStringLiteral("qrc:/Kavrel/Core/ImApp.qml")));
    const QList<QObject *> roots = engine->rootObjects();
    if (roots.size() != 1) {
        qWarning("the root view made %d root objects, not one", int(roots.size()));
        return nullptr;
    }
    auto *window = qobject_cast<QQuickWindow *>(roots.first());
    if (!window)
        qWarning("the root view's root object is not a window");
    return window;
}

bool showWindow(QQuickWindow *window, Focus focus)
{
    if (!window)
        return false;
    window->show();
    if (focus != Focus::None)
        window->requestActivate();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    return focus != Focus::WaitActive || QTest::qWaitForWindowActive(window);
}

void quitAsTheApplication()
{
    // A quit before the event loop runs has no effect, so the timer delivers it from inside
    // exec().
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

} // namespace viewtest
