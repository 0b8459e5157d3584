/*
 * Drives the root QQuickWindow on behalf of the window controller. attach() stores the window,
 * watches its events and signals and then announces it; later commands go to it through a tracked
 * pointer that turns null with the window. Size limits are derived from m_resizable and m_minimum,
 * and close events pass through eventFilter, which can turn them into closeRequested().
 */
#include "core/WindowControl.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

QtWindowControl::QtWindowControl(QObject *parent) : WindowControl(parent) {}

void QtWindowControl::attach(QQuickWindow *window)
{
    // A second window is refused while the first one lives, so ready() comes once for each window
    // attached.
    if (!window || m_window)
        return;
    m_window = window;
    if (m_frameless)
        window->setFlag(Qt::FramelessWindowHint, true);
    window->installEventFilter(this);
    connect(window, &QWindow::activeChanged, this, [this] {
        // activeChanged also fires when the window loses focus; that case is passed over.
        if (m_window && m_window->isActive())
            emit focusGained();
    });
    connect(window, &QWindow::windowStateChanged, this, &WindowControl::stateChanged);
    // Sent last, so a handler already finds the window set and its close events filtered.
    emit ready();
}

void QtWindowControl::setSize(const QSize &size)
{
    if (!m_window)
        return;
    // A fixed window is held at its size by equal minimum and maximum.
    if (!m_resizable) {
        m_window->setMinimumSize(size);
        m_window->setMaximumSize(size);
    }
    m_window->resize(size);
}

QSize QtWindowControl::size() const
{
    return m_window ? m_window->size() : QSize();
}

void QtWindowControl::setMinimumSize(const QSize &size)
{
    m_minimum = size;
    applyConstraints();
}

void QtWindowControl::setResizable(bool resizable)
{
    m_resizable = resizable;
    applyConstraints();
}

void QtWindowControl::applyConstraints()
{
    if (!m_window)
        return;
    // The maximum is lifted first: after a window fixed at 400 by 300, a minimum of 800 by 600
    // would otherwise pass the old maximum.
    if (m_resizable) {
        // QWINDOWSIZE_MAX: no maximum.
        m_window->setMaximumSize(QSize(16777215, 16777215));
        m_window->setMinimumSize(m_minimum.isValid() ? m_minimum : QSize(0, 0));
    } else {
        m_window->setMinimumSize(m_window->size());
        m_window->setMaximumSize(m_window->size());
    }
}

void QtWindowControl::center()
{
    if (!m_window)
        return;
    QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize s = m_window->size();
    // In an area of 1920 by 1040 at (0, 40), an 800 by 600 window goes to x = 560 and y = 40 + 220
    // = 260.
    m_window->setPosition(area.x() + (area.width() - s.width()) / 2, area.y() + (area.height() - s.height()) / 2);
}

void QtWindowControl::setFrameless(bool frameless)
{
    m_frameless = frameless;
    if (m_window)
        m_window->setFlag(Qt::FramelessWindowHint, frameless);
}

void QtWindowControl::show()
{
    if (!m_window)
        return;
    // Only the minimized bit is cleared, so a maximized window comes back maximized.
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void QtWindowControl::hide()
{
    if (m_window)
        m_window->hide();
}

void QtWindowControl::destroy()
{
    // Set before quit(), which closes the windows first; an intercepted close would be refused
    // there and could hold up the exit.
    m_destroying = true;
    if (m_window)
        m_window->hide();
    QCoreApplication::quit();
}

void QtWindowControl::minimize()
{
    if (m_window)
        m_window->showMinimized();
}

void QtWindowControl::maximize()
{
    if (m_window)
        m_window->showMaximized();
}

void QtWindowControl::restore()
{
    if (m_window)
        m_window->showNormal();
}

bool QtWindowControl::isMaximized() const
{
    return m_window && (m_window->windowStates() & Qt::WindowMaximized);
}

bool QtWindowControl::isMinimized() const
{
    return m_window && (m_window->windowStates() & Qt::WindowMinimized);
}

bool QtWindowControl::isVisible() const
{
    return m_window && m_window->isVisible();
}

void QtWindowControl::startDrag()
{
    if (m_window)
        m_window->startSystemMove();
}

void QtWindowControl::startResize(Qt::Edges edges)
{
    if (m_window && m_resizable)
        m_window->startSystemResize(edges);
}

bool QtWindowControl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && m_intercept && !m_destroying) {
        // ignore() reports the close as refused, and returning true keeps the event from the
        // window's own handler.
        event->ignore();
        emit closeRequested();
        return true;
    }
    return WindowControl::eventFilter(watched, event);
}
