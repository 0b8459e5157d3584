#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The two pictures of a call (the peer's and the user's own), made once per window and
// moved between the call page and the mini window instead of made anew by each. A video
// view sets up its drawing resources the first time the window's renderer meets it (over
// a hundred milliseconds each with a software renderer), and the UI thread waits for
// that: made while a video call rings, the views cost nothing when the call is accepted,
// so the peer's offer is not left unread while the page appears.
class CallVideoViews
{
public:
    // Makes both views in the window of `inWindow`, hidden, unless they exist there.
    static void prepare(QQuickItem *inWindow);
    // Tests: the views made so far (null when none).
    static QQuickItem *view(bool peer);
};

// Where a view of the call shows: the view moves into `box` and shows while `shown`
// (taken first when it is first shown). The newest place holds the view; when it goes, the view goes back to the place that
// held it before, or into hiding with its sink let go when no place is left.
class CallVideoSlot : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool peer READ peer WRITE setPeer NOTIFY changed)
    Q_PROPERTY(QQuickItem *box READ box WRITE setBox NOTIFY changed)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY changed)

public:
    explicit CallVideoSlot(QObject *parent = nullptr);
    ~CallVideoSlot() override;

    bool peer() const { return m_peer; }
    void setPeer(bool peer);
    QQuickItem *box() const { return m_box; }
    void setBox(QQuickItem *box);
    bool shown() const { return m_shown; }
    void setShown(bool shown);

    // The place gives its view up now: before the box it is in leaves the window, as a
    // view that leaves its window sets up its drawing again when it comes back.
    Q_INVOKABLE void release();

    void classBegin() override {}
    void componentComplete() override;

    // Puts the view where this place says.
    void apply(QQuickItem *view);

signals:
    void changed();

private:
    void update();

    bool m_peer = false;
    bool m_shown = true;
    bool m_complete = false;
    bool m_taken = false;
    bool m_released = false;
    QMetaObject::Connection m_waiting; // for the box to be in a window
    QPointer<QQuickItem> m_box;
};
