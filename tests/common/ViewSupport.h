#pragma once

// For the view tests: items of a Qt Quick scene found breadth first from an item, and
// the application's root view loaded into a window of the test's own.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QQmlApplicationEngine;
class QRectF;
class QQuickItem;
class QQuickWindow;

namespace viewtest {

// Every item from `from` down (itself included), breadth first, that matches.
QList<QQuickItem *> itemsWhere(QQuickItem *from, const std::function<bool(QQuickItem *)> &match);
// The first of them, or null.
QQuickItem *firstWhere(QQuickItem *from, const std::function<bool(QQuickItem *)> &match);

enum class Visibility { VisibleOnly, Any };

// The items of that objectName under `from`; by default only the visible ones.
QList<QQuickItem *> named(QQuickItem *from, const QString &objectName, Visibility v = Visibility::VisibleOnly);
QQuickItem *firstNamed(QQuickItem *from, const QString &objectName, Visibility v = Visibility::VisibleOnly);
// The one item of that name, or null when there is none or more than one.
QQuickItem *oneNamed(QQuickItem *from, const QString &objectName, Visibility v = Visibility::VisibleOnly);
// The items whose property has that value.
QList<QQuickItem *> withProperty(QQuickItem *from, const char *property, const QVariant &value);

// The visible items under `from` that fill the whole of `rect` (scene coordinates) with
// something drawn, described by class and objectName. A rectangle of a fully transparent
// colour without a gradient fills nothing (a border only draws its edges). Under a
// software rasteriser each of them is filled again at every frame.
QStringList layersOver(QQuickItem *from, const QRectF &rect);

// Loads qrc:/Kavrel/Core/ImApp.qml into the engine and returns
// its window, not shown yet so that a test can size it or attach a window control
// first; null, with the reason logged, when it is not one window.
QQuickWindow *loadRootView(QQmlApplicationEngine *engine);

enum class Focus { None, Ask, WaitActive };

// Shows the window and waits until it is exposed; Ask also asks for the focus,
// WaitActive then waits until the window has it.
bool showWindow(QQuickWindow *window, Focus focus = Focus::None);

// Makes the running test function fail on every warning of the views (call it from
// init()): the QML engine's own, which name their file ("qrc:/…", "file:…"), and a call
// from QML that passes a C++ function more arguments than it takes ("…: Too many
// arguments", such as a second callback to a task's then()). Messages a test expects
// (QTest::ignoreMessage) still pass, and so does a bundled picture a test build lacks.
void failOnViewWarnings();

// Quits as the application does, which QTest never does: its quit handlers run (the
// database resumes the callers still waiting for it with an error, so their coroutines end
// instead of staying suspended past exit). Call it while the views still exist, before
// deleting their engine; no database work succeeds after it.
void quitAsTheApplication();

} // namespace viewtest
