#include "calls/CallVideoViews.h"

#include "calls/VymCall.h"
#include "core/Log.h"

#include <QList>

#include <utility>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

namespace {

struct Views
{
    QPointer<QQuickItem> item[2];        // by `peer`
    QList<CallVideoSlot *> places[2];    // the places asking for each, oldest first
};

Views &views()
{
    static Views v;
    return v;
}

QQmlEngine *engineOf(QQuickItem *item)
{
    for (QQuickItem *i = item; i; i = i->parentItem())
        if (QQmlEngine *engine = qmlEngine(i))
            return engine;
    return nullptr;
}

// Out of sight in its window, where it waits for the next call.
void hide(QQuickItem *view)
{
    view->setVisible(false);
    if (QQuickWindow *window = view->window())
        view->setParentItem(window->contentItem());
}

QQuickItem *make(bool peer, QQuickItem *inWindow)
{
    QQuickWindow *window = inWindow ? inWindow->window() : nullptr;
    QQmlEngine *engine = engineOf(inWindow);
    if (!window || !engine)
        return nullptr;
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Kavrel/Calls/CallVideo.qml")));
    QObject *object = component.createWithInitialProperties({{QStringLiteral("peer"), peer}});
    auto *view = qobject_cast<QQuickItem *>(object);
    if (!view) {
        qCWarning(lcCalls).noquote() << "a video view failed to load:" << component.errorString();
        delete object;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(view, QQmlEngine::CppOwnership);
    // It goes with its window.
    view->setParent(window->contentItem());
    view->setVisible(false);
    view->setParentItem(window->contentItem());
    return view;
}

// The view of `peer` in the window of `inWindow`: the one made before when it is there.
QQuickItem *viewIn(bool peer, QQuickItem *inWindow)
{
    QPointer<QQuickItem> &view = views().item[peer];
    // One in another window is of no use here; one out of any window (its box went
    // before it could leave it) joins this one.
    if (view && view->window() && inWindow && inWindow->window() && view->window() != inWindow->window())
        delete view.data();
    if (!view)
        view = make(peer, inWindow);
    return view;
}

QObject *sinkOf(QQuickItem *view)
{
    return view ? view->property("sink").value<QObject *>() : nullptr;
}

} // namespace

void CallVideoViews::prepare(QQuickItem *inWindow)
{
    for (bool peer : {false, true})
        viewIn(peer, inWindow);
}

QQuickItem *CallVideoViews::view(bool peer)
{
    return views().item[peer];
}

CallVideoSlot::CallVideoSlot(QObject *parent) : QObject(parent) {}

CallVideoSlot::~CallVideoSlot()
{
    release();
}

void CallVideoSlot::release()
{
    m_released = true;
    disconnect(m_waiting);
    if (!std::exchange(m_taken, false))
        return;
    QList<CallVideoSlot *> &places = views().places[m_peer];
    const bool held = !places.isEmpty() && places.last() == this;
    places.removeAll(this);
    QQuickItem *view = views().item[m_peer];
    if (!held || !view)
        return;
    if (!places.isEmpty()) {
        places.last()->apply(view);
        return;
    }
    hide(view);
    VymCall::getInstance()->releaseVideoSink(m_peer, sinkOf(view));
}

void CallVideoSlot::setPeer(bool peer)
{
    if (peer == m_peer)
        return;
    // Only before the place takes its view.
    if (!m_taken)
        m_peer = peer;
    emit changed();
}

void CallVideoSlot::setBox(QQuickItem *box)
{
    if (box == m_box)
        return;
    m_box = box;
    emit changed();
    update();
}

void CallVideoSlot::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit changed();
    update();
}

void CallVideoSlot::componentComplete()
{
    m_complete = true;
    update();
}

void CallVideoSlot::update()
{
    if (!m_complete || m_released)
        return;
    QList<CallVideoSlot *> &places = views().places[m_peer];
    disconnect(m_waiting);
    if (m_box && !m_box->window()) {
        // Moved into a box outside any window, the view would leave its window.
        m_waiting = connect(m_box, &QQuickItem::windowChanged, this, &CallVideoSlot::update);
        return;
    }
    if (!m_taken) {
        // A place takes its view once it shows it: a voice call makes none.
        if (!m_shown)
            return;
        QQuickItem *view = viewIn(m_peer, m_box);
        if (!view)
            return;
        m_taken = true;
        places.append(this);
        if (places.size() == 1)
            VymCall::getInstance()->setVideoSink(m_peer, sinkOf(view));
    }
    if (places.last() == this)
        apply(views().item[m_peer]);
}

void CallVideoSlot::apply(QQuickItem *view)
{
    if (!view)
        return;
    if (!m_box) {
        hide(view);
        return;
    }
    view->setParentItem(m_box);
    view->setVisible(m_shown);
}
