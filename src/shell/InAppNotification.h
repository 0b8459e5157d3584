#pragma once

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QVariantAnimation;
class InAppNotification;

// The banner's frame in the banner layer: it takes the pointer events where its content
// draws, leaves taps to the content and turns drags into swipes.
class BannerFrame : public QQuickItem
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    BannerFrame(InAppNotification *owner, QQuickItem *parent);
    // Over the content's visible parts only (all of it when it has none): the frame is as
    // wide as the window, and the window's own controls beside a narrower card stay usable.
    bool contains(const QPointF &point) const override;

protected:
    bool childMouseEventFilter(QQuickItem *item, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;

private:
    void press(const QPointF &scene, quint64 time);
    bool move(const QPointF &scene, quint64 time); // true while dragging
    bool release(const QPointF &scene, quint64 time);
    QPointF velocity() const;

    struct Sample
    {
        QPointF pos;
        quint64 time;
    };
    QPointer<InAppNotification> m_owner;
    bool m_pressed = false;
    Qt::Orientations m_axis; // empty until a drag starts
    QPointF m_pressPos;
    QPointF m_lastPos;
    QList<Sample> m_samples;
};

class InAppNotificationAttached;

// Wraps the application's root view. Below it, any item shows a banner that slides down
// from the top edge with InAppNotification.show(child, duration, {onDismiss}) and removes it
// with InAppNotification.dismiss({shouldAnimation}). At most one banner is visible.
class InAppNotification : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    QML_ATTACHED(InAppNotificationAttached)
    Q_PROPERTY(BannerState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QQuickItem *banner READ banner NOTIFY stateChanged)
    Q_PROPERTY(bool timerActive READ timerActive NOTIFY timerActiveChanged)
    Q_PROPERTY(qreal verticalPosition READ verticalPosition NOTIFY positionChanged)
    Q_PROPERTY(qreal horizontalPosition READ horizontalPosition NOTIFY positionChanged)
    Q_PROPERTY(qreal bannerHeight READ bannerHeight NOTIFY positionChanged)
    // Length of the slides in milliseconds.
    Q_PROPERTY(int animationDuration READ animationDuration WRITE setAnimationDuration NOTIFY animationDurationChanged)

public:
    enum BannerState { Absent, Entering, SlidingIn, Shown, Leaving };
    Q_ENUM(BannerState)

    explicit InAppNotification(QQuickItem *parent = nullptr);
    ~InAppNotification() override;

    static InAppNotificationAttached *qmlAttachedProperties(QObject *object);
    // The wrapper above `context`; else the one living in the context's window, else the
    // first one made; nullptr when there is none.
    static InAppNotification *of(QObject *context);

    // child: a Component to build or an Item to take over. duration in ms; 0 stays.
    void showBanner(QObject *child, int durationMs, std::function<void()> onDismiss = {});
    // shouldAnimation absent: animate exactly when the banner is at least partly shown.
    void dismissProgramatically(std::optional<bool> shouldAnimation = std::nullopt);

    Q_INVOKABLE void show(QObject *child, int durationMs, const QJSValue &options = QJSValue());
    Q_INVOKABLE void dismiss(const QJSValue &options = QJSValue());

    BannerState state() const { return m_state; }
    QQuickItem *banner() const { return m_frame; }
    bool timerActive() const { return m_timer.isActive(); }
    qreal verticalPosition() const;
    qreal horizontalPosition() const;
    qreal bannerHeight() const { return m_bannerHeight; }
    int animationDuration() const { return m_animationDuration; }
    void setAnimationDuration(int ms);

signals:
    void stateChanged();
    void timerActiveChanged();
    void positionChanged();
    void animationDurationChanged();

private:
    friend class BannerFrame;
    static QList<QPointer<InAppNotification>> &wrappers();

    void dismiss(bool shouldAnimation, qreal from, std::function<void()> done);
    void finishDismiss();
    void create(QObject *child, quint64 generation, int durationMs, std::function<void()> onDismiss);
    void measure(quint64 generation, int durationMs);
    void slideIn(quint64 generation, int durationMs);
    void runShow(qreal from, qreal to, std::function<void()> done);
    void settle(QVariantAnimation *anim, qreal from, qreal to, std::function<void()> done);
    void updateGeometry();
    void setState(BannerState s);
    void stopTimer();

    // From the frame's gestures.
    void bannerPressed();
    void dragUpdate(Qt::Orientation axis, qreal delta);
    void dragEnd(Qt::Orientation axis, qreal velocity);

    QPointer<BannerFrame> m_frame;
    QPointer<QQuickItem> m_child;
    BannerState m_state = Absent;
    quint64 m_generation = 0;
    int m_animationDuration = 350;

    qreal m_showT = 0; // 0 hidden .. 1 shown, before easing
    qreal m_bannerHeight = 0;
    qreal m_vOffset = 0;
    qreal m_hOffset = 0;
    qreal m_vSettle = 0;
    qreal m_hSettle = 0;
    QVariantAnimation *m_showAnim = nullptr;
    QVariantAnimation *m_vAnim = nullptr;
    QVariantAnimation *m_hAnim = nullptr;
    std::function<void()> m_showDone;
    std::function<void()> m_vDone;
    std::function<void()> m_hDone;

    QTimer m_timer;
    std::function<void()> m_onDismiss;
    bool m_leaving = false;
    QList<std::function<void()>> m_leaveWaiters;
};

class InAppNotificationAttached : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit InAppNotificationAttached(QObject *attachee);

    // Replaces any banner by `child`; options: {onDismiss}.
    Q_INVOKABLE void show(QObject *child, int duration, const QJSValue &options = QJSValue());
    // options: {shouldAnimation}.
    Q_INVOKABLE void dismiss(const QJSValue &options = QJSValue());

private:
    InAppNotification *wrapper();
    QObject *m_attachee;
};
