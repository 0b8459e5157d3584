/*
 * Shows one banner at a time at the top of the window and turns pointer drags on it into swipes. A
 * request passes through showBanner, create, measure and slideIn; if a banner is already up, the
 * request waits in m_leaveWaiters until finishDismiss has removed that one. m_generation numbers
 * the requests, so delayed steps of an older one drop out. BannerFrame reduces mouse events to
 * bannerPressed, dragUpdate and dragEnd, and a drag ends in a settle back to rest or in a
 * dismissal. The banner's place is a sum of slide, settle and drag values, which updateGeometry
 * applies.
 */
#include "shell/InAppNotification.h"

#include "shell/BannerGesture_p.h"
#include "core/Log.h"
#include "core/SharedRules.h"
#include "shell/ShellLayers_p.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStyleHints>
#include <QVariantAnimation>

#include <cmath>

// ---- BannerFrame ----

BannerFrame::BannerFrame(InAppNotification *owner, QQuickItem *parent) : QQuickItem(parent), m_owner(owner)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    // Filtering shows the frame its content's mouse events before the content gets them; the
    // button mask above lets it also take presses that no content wants.
    setFiltersChildMouseEvents(true);
}

bool BannerFrame::contains(const QPointF &point) const
{
    if (!QQuickItem::contains(point))
        return false;
    QQuickItem *content = m_owner ? m_owner->m_child.data() : nullptr;
    if (!content)
        return true;
    bool drawn = false;
    // Only direct children of the content are tested, each in its own coordinates and by its own
    // contains(), so a part with a special shape keeps it here.
    for (QQuickItem *part : content->childItems()) {
        if (!part->isVisible())
            continue;
        drawn = true;
        if (part->contains(part->mapFromItem(this, point)))
            return true;
    }
    return !drawn;
}

bool BannerFrame::childMouseEventFilter(QQuickItem *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() == Qt::LeftButton)
            press(me->scenePosition(), me->timestamp());
        return false; // taps are for the content
    }
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(event);
        // False until a drag starts, so the content still sees small movements; true afterwards,
        // which keeps the event from it.
        return move(me->scenePosition(), me->timestamp());
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        return release(me->scenePosition(), me->timestamp());
    }
    default:
        return false;
    }
}

void BannerFrame::mousePressEvent(QMouseEvent *event)
{
    press(event->scenePosition(), event->timestamp());
    // Accepting the press makes the frame the grabber, so the moves and the release arrive here as
    // well.
    event->accept();
}

void BannerFrame::mouseMoveEvent(QMouseEvent *event)
{
    move(event->scenePosition(), event->timestamp());
    event->accept();
}

void BannerFrame::mouseReleaseEvent(QMouseEvent *event)
{
    release(event->scenePosition(), event->timestamp());
    event->accept();
}

void BannerFrame::mouseUngrabEvent()
{
    // A grab lost in mid-drag ends the swipe at zero speed, leaving the decision to the position;
    // without this the banner would hang where the drag left it.
    if (m_pressed && m_axis && m_owner)
        m_owner->dragEnd(m_axis.testFlag(Qt::Vertical) ? Qt::Vertical : Qt::Horizontal, 0);
    m_pressed = false;
    m_axis = {};
}

void BannerFrame::press(const QPointF &scene, quint64 time)
{
    // Can run twice for one press, first through the filter and then as the frame's own event when
    // no content takes it; the second run just starts the same gesture afresh.
    m_pressed = true;
    m_axis = {};
    m_pressPos = m_lastPos = scene;
    m_samples = {{scene, time}};
    if (m_owner)
        m_owner->bannerPressed();
}

bool BannerFrame::move(const QPointF &scene, quint64 time)
{
    if (!m_pressed)
        return false;
    if (!m_axis) {
        const QPointF d = scene - m_pressPos;
        const int threshold = QGuiApplication::styleHints()->startDragDistance();
        // The axis is chosen once and kept until release. With a threshold of 10, (4, -8) is still
        // a tap, while (4, -12) starts a vertical drag; equal distances count as horizontal.
        if (std::abs(d.x()) <= threshold && std::abs(d.y()) <= threshold)
            return false;
        m_axis = std::abs(d.y()) > std::abs(d.x()) ? Qt::Vertical : Qt::Horizontal;
        grabMouse(); // the content's own press ends here
    }
    // m_lastPos stays at the press point until the drag starts, so the first step covers the whole
    // distance, -12 in a move of (4, -12), and the banner catches up with the pointer.
    const QPointF step = scene - m_lastPos;
    m_lastPos = scene;
    m_samples.append({scene, time});
    // The sample just added has age 0, so the list keeps at least that one.
    while (!m_samples.isEmpty() && time - m_samples.first().time > 100)
        m_samples.removeFirst();
    if (m_owner) {
        const bool vertical = m_axis.testFlag(Qt::Vertical);
        m_owner->dragUpdate(vertical ? Qt::Vertical : Qt::Horizontal, vertical ? step.y() : step.x());
    }
    return true;
}

bool BannerFrame::release(const QPointF &scene, quint64 time)
{
    const bool dragging = m_pressed && m_axis;
    if (dragging) {
        m_samples.append({scene, time});
        const bool vertical = m_axis.testFlag(Qt::Vertical);
        const QPointF v = velocity();
        // The state is cleared before dragEnd and ungrabMouse, because losing the grab calls
        // mouseUngrabEvent, which would otherwise report the end of the same drag a second time.
        m_pressed = false;
        m_axis = {};
        if (m_owner)
            m_owner->dragEnd(vertical ? Qt::Vertical : Qt::Horizontal, vertical ? v.y() : v.x());
        ungrabMouse();
    }
    m_pressed = false;
    return dragging;
}

QPointF BannerFrame::velocity() const
{
    // Only the last 100 ms count: a pointer held still before release has no speed.
    const Sample &b = m_samples.last();
    // Release adds its sample without trimming the list, so old ones are skipped here. With
    // samples at 0, 40 and 80 ms and a release at 150, the first two are too old and the speed is
    // taken over the last 70 ms.
    qsizetype first = 0;
    while (first < m_samples.size() - 1 && b.time - m_samples.at(first).time > 100)
        ++first;
    if (m_samples.size() - first < 2)
        return {};
    const Sample &a = m_samples.at(first);
    const qreal dt = qreal(b.time - a.time) / 1000.0;
    return dt > 0 ? (b.pos - a.pos) / dt : QPointF();
}

// ---- InAppNotification ----

InAppNotification::InAppNotification(QQuickItem *parent) : QQuickItem(parent)
{
    wrappers().removeIf([](const QPointer<InAppNotification> &n) { return n.isNull(); });
    wrappers().append(this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A single-shot timer is already inactive when it fires, so timerActive has changed by
        // now.
        emit timerActiveChanged();
        dismiss(true, 1.0, {});
    });

    const auto makeAnim = [this](qreal *value, std::function<void()> *done, QEasingCurve::Type curve) {
        auto *anim = new QVariantAnimation(this);
        anim->setEasingCurve(curve);
        connect(anim, &QVariantAnimation::valueChanged, this, [this, value](const QVariant &v) {
            *value = v.toReal();
            updateGeometry();
        });
        connect(anim, &QAbstractAnimation::finished, this, [done] {
            // The slot is emptied before the call, because the callback may start another
            // animation that stores its own callback there. Stopping an animation early does not
            // emit finished, so the code that stops one clears its slot itself.
            if (auto f = std::exchange(*done, {}))
                f();
        });
        return anim;
    };
    // The slide runs linearly; the position eases it (the same curve both ways).
    m_showAnim = makeAnim(&m_showT, &m_showDone, QEasingCurve::Linear);
    m_vAnim = makeAnim(&m_vSettle, &m_vDone, QEasingCurve::OutCubic);
    m_hAnim = makeAnim(&m_hSettle, &m_hDone, QEasingCurve::OutCubic);
}

InAppNotification::~InAppNotification()
{
    // The guarded pointer to this object is not null yet inside the destructor, so it is matched
    // explicitly.
    wrappers().removeIf([this](const QPointer<InAppNotification> &n) { return n.isNull() || n == this; });
    m_showDone = m_vDone = m_hDone = {};
    // The frame hangs in the window's banner layer, not below this item, so it has to be deleted
    // here.
    if (m_frame)
        delete m_frame.data();
}

InAppNotificationAttached *InAppNotification::qmlAttachedProperties(QObject *object)
{
    return new InAppNotificationAttached(object);
}

InAppNotification *InAppNotification::of(QObject *context)
{
    for (QObject *o = context; o;) {
        if (auto *n = qobject_cast<InAppNotification *>(o))
            return n;
        // The visual parent goes first, since it can differ from the QObject parent; objects that
        // are not items, and items without a visual parent, climb by ownership.
        if (auto *item = qobject_cast<QQuickItem *>(o); item && item->parentItem())
            o = item->parentItem();
        else
            o = o->parent();
    }
    // Code outside the wrapped view (a dialog's entry, a singleton) uses the window's one.
    auto *item = qobject_cast<QQuickItem *>(context);
    QQuickWindow *window = item ? item->window() : nullptr;
    InAppNotification *first = nullptr;
    for (const auto &n : std::as_const(wrappers())) {
        if (!n)
            continue;
        if (window && n->window() == window)
            return n;
        if (!first)
            first = n;
    }
    // A context whose window has no wrapper gets none, rather than a banner in another window; the
    // first wrapper serves only contexts without a window.
    return window ? nullptr : first;
}

QList<QPointer<InAppNotification>> &InAppNotification::wrappers()
{
    static QList<QPointer<InAppNotification>> all;
    return all;
}

void InAppNotification::setAnimationDuration(int ms)
{
    if (ms == m_animationDuration)
        return;
    m_animationDuration = std::max(0, ms);
    emit animationDurationChanged();
}

qreal InAppNotification::verticalPosition() const
{
    // The sum is the position of the banner's lower edge below the window's top. With height 80
    // and m_showT 0.5 the eased slide is 0.875 * 80 = 70, so the frame sits at y = -10.
    const qreal slide = m_bannerHeight * QEasingCurve(QEasingCurve::OutCubic).valueForProgress(m_showT);
    return slide + m_vSettle + m_vOffset;
}

qreal InAppNotification::horizontalPosition() const
{
    return m_hSettle + m_hOffset;
}

void InAppNotification::setState(BannerState s)
{
    if (s == m_state)
        return;
    m_state = s;
    emit stateChanged();
}

void InAppNotification::stopTimer()
{
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    emit timerActiveChanged();
}

void InAppNotification::updateGeometry()
{
    if (m_frame) {
        if (QQuickItem *layer = m_frame->parentItem())
            m_frame->setWidth(layer->width()); // the window as it is now
        if (m_child) {
            // Width goes first because the content's height may follow from it. A height change
            // calls this method again from within; that ends there, as the width is then already
            // set.
            m_child->setWidth(m_frame->width());
            m_frame->setHeight(m_child->height());
        }
        m_frame->setPosition(QPointF(horizontalPosition(), verticalPosition() - m_frame->height()));
    }
    emit positionChanged();
}

void InAppNotification::show(QObject *child, int durationMs, const QJSValue &options)
{
    showBanner(child, durationMs,
               core::jsCallback(options.property(QStringLiteral("onDismiss")), lcBanner(), "onDismiss"));
}

void InAppNotification::showBanner(QObject *child, int durationMs, std::function<void()> onDismiss)
{
    // With banner A up, calls for B and C both wait for A to leave. B then finds the number moved
    // on and gives way, so only C is built; B's onDismiss does not run.
    const quint64 generation = ++m_generation;
    QPointer<QObject> guardedChild(child);
    auto proceed = [this, generation, guardedChild, durationMs, onDismiss = std::move(onDismiss)]() mutable {
        if (generation != m_generation) {
            // A newer banner took this one's place before it was built.
            if (auto *item = qobject_cast<QQuickItem *>(guardedChild.data()); item && !item->parentItem())
                item->deleteLater();
            return;
        }
        create(guardedChild, generation, durationMs, std::move(onDismiss));
    };
    // A banner that has begun to show slides out first; one still at m_showT 0 is removed at once,
    // and proceed runs before this call returns.
    if (m_frame || m_leaving)
        dismiss(m_showT > 0, 1.0, std::move(proceed));
    else
        proceed();
}

void InAppNotification::create(QObject *child, quint64 generation, int durationMs, std::function<void()> onDismiss)
{
    QQuickItem *layer = ShellLayers::layer(window(), ShellLayers::Banner);
    if (!layer || !child) {
        qCWarning(lcBanner) << "banner not shown: no window or no content";
        return;
    }
    QQuickItem *item = nullptr;
    if (auto *component = qobject_cast<QQmlComponent *>(child)) {
        // The component's own context comes first, so that its bindings find the names visible
        // where it was declared.
        QQmlContext *ctx = component->creationContext() ? component->creationContext() : qmlContext(this);
        QObject *made = component->beginCreate(ctx);
        item = qobject_cast<QQuickItem *>(made);
        if (!item) {
            qCWarning(lcBanner) << "banner content is not an item:" << component->errorString();
            delete made;
            return;
        }
        component->completeCreate();
    } else {
        item = qobject_cast<QQuickItem *>(child);
    }
    if (!item)
        return;

    m_vOffset = m_hOffset = 0;
    m_bannerHeight = 0;
    m_showT = 0;
    auto *frame = new BannerFrame(this, layer);
    // The script engine must not collect the item while it is on screen. The frame becomes its
    // QObject parent, which ties its lifetime to the frame, and its visual parent, which places
    // it.
    QJSEngine::setObjectOwnership(item, QJSEngine::CppOwnership);
    item->setParent(frame);
    item->setParentItem(frame);
    item->setPosition(QPointF());
    m_frame = frame;
    m_child = item;
    connect(item, &QQuickItem::heightChanged, this, &InAppNotification::updateGeometry);
    connect(layer, &QQuickItem::widthChanged, frame, [this] { updateGeometry(); });
    m_onDismiss = std::move(onDismiss);
    updateGeometry();
    setState(Entering);

    // Measure once the content has had a pass to lay itself out.
    QTimer::singleShot(0, frame, [this, generation, durationMs] { measure(generation, durationMs); });
}

void InAppNotification::measure(quint64 generation, int durationMs)
{
    // This can run long after it was requested, so the banner may have been replaced or removed in
    // between.
    if (generation != m_generation || !m_child)
        return;
    m_child->ensurePolished();
    if (m_child->height() <= 0) {
        // Not laid out yet: measure at its first real height.
        auto *conn = new QMetaObject::Connection;
        *conn = connect(m_child, &QQuickItem::heightChanged, this, [this, generation, durationMs, conn] {
            // The connection serves one change and then goes. If the new height is still zero,
            // measure sets up the next one.
            disconnect(*conn);
            delete conn;
            measure(generation, durationMs);
        });
        return;
    }
    // Taken once per banner: the slide distance, the drag limit and the release test all measure
    // against it.
    m_bannerHeight = m_child->height();
    slideIn(generation, durationMs);
}

void InAppNotification::slideIn(quint64 generation, int durationMs)
{
    setState(SlidingIn);
    runShow(0, 1, [this, generation, durationMs] {
        // A banner replaced during its slide never starts a timer on its successor.
        if (generation != m_generation || !m_frame)
            return;
        setState(Shown);
        if (durationMs > 0) {
            m_timer.start(durationMs);
            emit timerActiveChanged();
        }
    });
}

void InAppNotification::runShow(qreal from, qreal to, std::function<void()> done)
{
    // Stopping drops the earlier slide's callback, so a slide-in cut short by a dismissal never
    // reaches Shown.
    m_showAnim->stop();
    m_showDone = {};
    // Part of a slide takes its share of the time: from 0.4 to 0 at 350 ms lasts 140 ms. Equal
    // ends give 0, so runShow(0, 0) finishes at once and calls done before returning.
    const int ms = int(std::round(m_animationDuration * std::abs(to - from)));
    if (ms <= 0) {
        m_showT = to;
        updateGeometry();
        if (done)
            done();
        return;
    }
    m_showT = from;
    m_showDone = std::move(done);
    m_showAnim->setStartValue(from);
    m_showAnim->setEndValue(to);
    m_showAnim->setDuration(ms);
    m_showAnim->start();
}

void InAppNotification::settle(QVariantAnimation *anim, qreal from, qreal to, std::function<void()> done)
{
    std::function<void()> &slot = anim == m_vAnim ? m_vDone : m_hDone;
    qreal &value = anim == m_vAnim ? m_vSettle : m_hSettle;
    anim->stop();
    slot = {};
    auto finish = [this, &value, done = std::move(done)] {
        // The settle value returns to 0 before done runs, because it is added to the position and
        // would otherwise shift the banner after the animation is over.
        value = 0;
        updateGeometry();
        if (done)
            done();
    };
    if (m_animationDuration <= 0) {
        value = to;
        finish();
        return;
    }
    value = from;
    slot = std::move(finish);
    anim->setStartValue(from);
    anim->setEndValue(to);
    anim->setDuration(m_animationDuration);
    anim->start();
}

void InAppNotification::dismiss(const QJSValue &options)
{
    const QJSValue animate = options.property(QStringLiteral("shouldAnimation"));
    // Anything but a real boolean counts as absent, so an undefined or numeric value leaves the
    // choice to the current state.
    dismissProgramatically(animate.isBool() ? std::optional<bool>(animate.toBool()) : std::nullopt);
}

void InAppNotification::dismissProgramatically(std::optional<bool> shouldAnimation)
{
    const bool animate = shouldAnimation.value_or(m_showT > 0);
    // Starting at m_showT makes a half-finished slide-in turn back from where it is.
    dismiss(animate, m_showT, {});
}

void InAppNotification::dismiss(bool shouldAnimation, qreal from, std::function<void()> done)
{
    stopTimer();
    if (done)
        m_leaveWaiters.append(std::move(done));
    // The callback runs once per banner, before its closing slide.
    if (m_showT > 0) {
        // Emptying m_onDismiss before the call keeps a callback that itself dismisses or shows a
        // banner from running again. A banner that never began to show skips this, and
        // finishDismiss drops its callback.
        if (auto f = std::exchange(m_onDismiss, {}))
            f();
    }
    // Tested after the callback, which may have started a dismissal of its own. Without animation
    // the code goes on and cuts the running slide short.
    if (m_leaving && shouldAnimation)
        return; // the slide already under way ends this dismissal too

    m_leaving = true;
    // A swipe still settling must not move the banner or dismiss it again during the closing
    // slide; clearing the slots drops its follow-up.
    m_vAnim->stop();
    m_hAnim->stop();
    m_vDone = m_hDone = {};
    if (m_frame)
        setState(Leaving);
    if (shouldAnimation && from > 0)
        runShow(from, 0, [this] { finishDismiss(); });
    else
        runShow(0, 0, [this] { finishDismiss(); });
}

void InAppNotification::finishDismiss()
{
    if (m_frame) {
        BannerFrame *frame = m_frame;
        m_frame = nullptr;
        m_child = nullptr;
        frame->setVisible(false);
        frame->setParentItem(nullptr);
        // Deletion is deferred because this can run inside the frame's own release handler: with
        // an animation duration of 0, a swipe gets here through dragEnd and settle, and the
        // handler still calls ungrabMouse afterwards. The content goes with the frame.
        frame->deleteLater();
    }
    m_onDismiss = {};
    m_showT = 0;
    m_vSettle = m_hSettle = 0;
    m_vOffset = m_hOffset = 0;
    m_bannerHeight = 0;
    m_leaving = false;
    setState(Absent);
    emit positionChanged();
    // Waiters run last, since one of them may build the next banner in the members just reset. The
    // list is moved out first, so entries added meanwhile wait for the next dismissal.
    const auto waiters = std::exchange(m_leaveWaiters, {});
    for (const auto &w : waiters)
        w();
}

void InAppNotification::bannerPressed()
{
    // Only the end of a slide-in starts the timer, so a banner pressed while Shown stays until it
    // is swiped, dismissed or replaced.
    stopTimer();
}

void InAppNotification::dragUpdate(Qt::Orientation axis, qreal delta)
{
    // A banner on its way out ignores the pointer, so a drag cannot disturb the closing slide.
    if (!m_frame || m_leaving)
        return;
    if (axis == Qt::Vertical)
        m_vOffset = BannerGesture::verticalOffset(m_vOffset, delta, m_bannerHeight);
    else
        m_hOffset += delta;
    updateGeometry();
}

void InAppNotification::dragEnd(Qt::Orientation axis, qreal velocity)
{
    if (!m_frame || m_leaving)
        return;
    QQuickItem *layer = m_frame->parentItem();
    const QSizeF screen = layer ? layer->size() : QSizeF(width(), height());
    const quint64 generation = m_generation;
    auto dismissNow = [this, generation] {
        // The banner may have been replaced while the swipe settled; its successor must not be
        // dismissed for it.
        if (generation == m_generation)
            dismiss(false, 0, {});
    };

    if (axis == Qt::Vertical) {
        // For a fully shown banner of height 80, a drag of -30 leaves 50 / 80 = 0.625 showing, and
        // a drag of -50 leaves 0.375, below the half that verticalRelease asks for.
        const qreal showing = m_bannerHeight > 0 ? std::abs(verticalPosition()) / m_bannerHeight : 0;
        if (BannerGesture::verticalRelease(velocity, screen.height(), showing) == BannerGesture::Release::Stay) {
            if (m_vOffset != 0) {
                // The drag offset moves into the settle value, so the sum is unchanged and the
                // banner returns without a jump.
                const qreal from = std::exchange(m_vOffset, 0);
                settle(m_vAnim, from, 0, {});
            }
            return;
        }
        const qreal current = verticalPosition();
        m_vOffset = 0;
        // The finished slide still adds the full height, so the settle value has to cancel it.
        // With height 80 and a drag of -50, it runs from -50 to -80 and the position from 30 to 0.
        settle(m_vAnim, current - m_bannerHeight, -m_bannerHeight, dismissNow);
        return;
    }

    if (BannerGesture::horizontalRelease(velocity, m_hOffset, screen.width()) == BannerGesture::Release::Stay) {
        const qreal from = std::exchange(m_hOffset, 0);
        settle(m_hAnim, from, 0, {});
        return;
    }
    const qreal from = std::exchange(m_hOffset, 0);
    // Dragged 90 pixels right on a width of 400, the banner runs on from 90 to 400. It is then out
    // of sight, so dismissNow removes it without a slide.
    settle(m_hAnim, from, BannerGesture::horizontalSide(from) * screen.width(), dismissNow);
}

// ---- attached ----

InAppNotificationAttached::InAppNotificationAttached(QObject *attachee) : QObject(attachee), m_attachee(attachee) {}

InAppNotification *InAppNotificationAttached::wrapper()
{
    InAppNotification *n = InAppNotification::of(m_attachee);
    if (!n) {
        // With an engine the calling script gets an exception, otherwise only the log tells; the
        // result is null both ways, so callers test it.
        if (QJSEngine *engine = qjsEngine(m_attachee))
            engine->throwError(QStringLiteral("No InAppNotification for this item"));
        else
            qCWarning(lcBanner) << "no InAppNotification lies above" << m_attachee;
    }
    return n;
}

void InAppNotificationAttached::show(QObject *child, int duration, const QJSValue &options)
{
    if (InAppNotification *n = wrapper())
        n->show(child, duration, options);
}

void InAppNotificationAttached::dismiss(const QJSValue &options)
{
    if (InAppNotification *n = wrapper())
        n->dismiss(options);
}
