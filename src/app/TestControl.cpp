/*
 * Lets another process steer calls through standard input and follow them on standard output.
 * install() puts a reporting presenter in front of the application's own, listens to the call's
 * signals and reads commands, which Control::run() passes on to the call code. Control keeps what
 * a later report needs, the ICE states and the frame counter of the mini window. Events and
 * answers leave through print(), one stamped line each.
 */
#include "app/TestControl_p.h"

#include "app/DemoDrive_p.h"
#include "calls/EngineCallMedia.h"
#include "calls/VideoCaller.h"
#include "calls/VymCall.h"
#include "core/AppWindowListener.h"

#include <QCoreApplication>
#include <QImage>
#include <QMetaEnum>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// The clock every process of the machine shares, so that a test can compare the times
// two clients print.
double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds both become milliseconds: 12 s and 345678000 ns give 12345.678.
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void print(const QString &event)
{
    QString line = event;
    // One event must stay one line for the reader, even when a dialog text has several.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::printf("ctl %.3f %s\n", monotonicMs(), qPrintable(line));
    // Output to a pipe is buffered in blocks; without the flush the reader would wait for events
    // that have already happened.
    std::fflush(stdout);
}

QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    // Searches depth first through the visual tree. Visibility counts because a hidden page or
    // mini window may keep its item; a hidden match is passed over and the search goes on below
    // it.
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

template<typename E>
QString key(E value)
{
    // E must be known to the meta-object system. A value without a key gives an empty string.
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(value)));
}

// Counts the frames drawn into one view's sink.
class FrameCounter : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    int frames = 0;

public slots:
    // Takes no argument, which the string-based connection in miniOpened() allows: the frame
    // itself is dropped.
    void frame() { ++frames; }
};

class Control : public QObject
{
public:
    explicit Control(QQuickWindow *window) : m_window(window) {}

    void run(const QString &line);
    void miniOpened();
    void miniClosed();

    // Indexed by CallMedia::Link; report() prints entry 0 as sending and entry 1 as receiving.
    QString iceStates[2] = {QStringLiteral("IceNew"), QStringLiteral("IceNew")};

private:
    QQuickItem *root() const { return m_window ? m_window->contentItem() : nullptr; }
    QString report() const;
    int miniColour() const;

    QPointer<QQuickWindow> m_window;
    // Null while no mini window is being counted, which is also how miniClosed() knows whether an
    // opening was reported.
    QPointer<FrameCounter> m_miniFrames;
};

// Forwards to the application's presenter and prints what the call shows.
class ReportingPresenter : public CallPresenter
{
public:
    ReportingPresenter(CallPresenter *inner, Control *control) : m_inner(inner), m_control(control) {}

    void toast(const QString &text) override
    {
        print(QStringLiteral("toast ") + text);
        m_inner->toast(text);
    }
    void dialog(const QString &text) override
    {
        print(QStringLiteral("dialog ") + text);
        m_inner->dialog(text);
    }
    void showRingCard(RingCard card) override
    {
        print(QStringLiteral("ring %1 %2")
                  .arg(card.peer.userId,
                       card.isVideo ? QStringLiteral("video") : QStringLiteral("voice")));
        // The card's own handler is moved into the wrapper, which prints first and then calls it
        // if there is one. This has to happen before the card is moved on below.
        card.onDismiss = [dismiss = std::move(card.onDismiss)] {
            print(QStringLiteral("ring-end"));
            if (dismiss)
                dismiss();
        };
        m_inner->showRingCard(std::move(card));
    }
    void dismissRingCard(bool animated) override { m_inner->dismissRingCard(animated); }
    void openCallPage() override
    {
        print(QStringLiteral("page-open"));
        m_inner->openCallPage();
    }
    void openMiniWindow(double left, double top) override
    {
        // Opened first, unlike the calls that print before forwarding: miniOpened() looks for the
        // item in the scene.
        m_inner->openMiniWindow(left, top);
        m_control->miniOpened();
    }
    void closeMiniWindow() override
    {
        m_inner->closeMiniWindow();
        m_control->miniClosed();
    }
    void showMainWindow() override { m_inner->showMainWindow(); }
    bool firstFrameDrawn() const override { return m_inner->firstFrameDrawn(); }
    QSize windowSize() const override { return m_inner->windowSize(); }
    void releaseFocus() override { m_inner->releaseFocus(); }
    void keepAwake(bool on) override { m_inner->keepAwake(on); }

private:
    // Neither pointer is owned; both objects must outlive this presenter.
    CallPresenter *m_inner;
    Control *m_control;
};

void Control::miniOpened()
{
    QQuickItem *mini = findItem(root(), QStringLiteral("videoCallMini"));
    if (!mini)
        return;
    print(QStringLiteral("mini-open"));
    // Deleting the old counter also drops its connection, so the count starts at 0 for each
    // opening.
    delete m_miniFrames;
    m_miniFrames = new FrameCounter(this);
    // The peer's picture, moved into the mini window with its sink.
    QQuickItem *peer = findItem(mini, QStringLiteral("peerVideo"));
    // The second search follows object ownership instead of the visual tree and ignores
    // visibility, so it can find a picture that findItem() passes over.
    if (!peer)
        peer = mini->findChild<QQuickItem *>(QStringLiteral("peerVideo"));
    QObject *sink = peer ? peer->property("sink").value<QObject *>() : nullptr;
    // Connected by name because the sink is known here only as a QObject. Without a sink the count
    // stays 0.
    if (sink)
        connect(sink, SIGNAL(videoFrameChanged(QVideoFrame)), m_miniFrames, SLOT(frame()));
}

void Control::miniClosed()
{
    if (!m_miniFrames)
        return;
    delete m_miniFrames;
    print(QStringLiteral("mini-closed"));
}

// The share of strongly coloured pixels in the part of the mini window only the big
// picture covers (left of the small view, above the duration): the test picture is
// colour bars, an empty view black.
int Control::miniColour() const
{
    QQuickItem *mini = findItem(root(), QStringLiteral("videoCallMini"));
    if (!mini || !m_window)
        return -1;
    const QImage shot = m_window->grabWindow();
    if (shot.isNull())
        return -1;
    // Item geometry is in logical units, the grabbed image in device pixels.
    const qreal ratio = shot.devicePixelRatio() > 0 ? shot.devicePixelRatio() : 1;
    // The left half, from 40 to 75 percent of the height. A mini window of 100 x 160 gives a box
    // of 50 x 56, which at ratio 2 is 100 x 112 pixels. Clipping to the image keeps pixelColor()
    // in range.
    const QRectF box = mini->mapRectToScene(QRectF(0, mini->height() * 0.4, mini->width() * 0.5, mini->height() * 0.35));
    const QRect area = QRect((box.topLeft() * ratio).toPoint(), (box.size() * ratio).toSize()) & shot.rect();
    // Also keeps the division at the end from dividing by zero.
    if (area.isEmpty())
        return -1;
    int coloured = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            const int high = std::max({c.red(), c.green(), c.blue()});
            const int low = std::min({c.red(), c.green(), c.blue()});
            // The spread between channels measures colour: grey or white gives 0, pure yellow 255.
            if (high - low > 80)
                ++coloured;
        }
    }
    // A whole percentage, rounded down: 2800 of 11200 pixels give 25. The result is -1 when
    // nothing could be measured.
    return int(100LL * coloured / (qint64(area.width()) * area.height()));
}

QString Control::report() const
{
    VymCall *call = VymCall::getInstance();
    media::CallEngine::Received received;
    // Only this media class has the counters; with another one, received stays as constructed.
    if (auto *engine = qobject_cast<EngineCallMedia *>(call->media()))
        received = engine->received();
    const bool mini = findItem(root(), QStringLiteral("videoCallMini"));
    // Each single arg() below fills the lowest marker left, so their order must follow the numbers
    // in the text.
    return QStringLiteral("report status=%1 state=%2 sending=%3 receiving=%4 page=%5 mini=%6 audio=%7 video=%8 "
                          "mini-frames=%9 mini-colour=%10 seconds=%11")
        .arg(call->statusName(), call->stateName(), iceStates[0], iceStates[1])
        .arg(findItem(root(), QStringLiteral("callPage")) ? 1 : 0)
        .arg(mini ? 1 : 0)
        .arg(received.audioBuffers)
        .arg(received.videoFrames)
        .arg(m_miniFrames ? m_miniFrames->frames : 0)
        .arg(mini ? miniColour() : -1)
        .arg(call->seconds());
}

void Control::run(const QString &line)
{
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString command = words.value(0);
    VymCall *call = VymCall::getInstance();
    // With a wrong number of words this falls through to the unknown-command answer. Any third
    // word other than "video" means a voice call.
    if (command == QLatin1String("call") && words.size() == 3) {
        auto placing = DemoDrive::placeCall(words[1], words[2] == QLatin1String("video"));
        Q_UNUSED(placing);
    } else if (command == QLatin1String("accept")) {
        // Printed first, so the stamp marks the moment of accepting and not the end of the work it
        // starts.
        print(QStringLiteral("accepted"));
        VideoCaller::acceptRing();
    } else if (command == QLatin1String("refuse")) {
        VideoCaller::refuseRing();
    } else if (command == QLatin1String("cancel")) {
        call->cancelFromPage();
    } else if (command == QLatin1String("hangup")) {
        call->hangUpFromPage();
    } else if (command == QLatin1String("minimise")) {
        // As the page's own button does it.
        QQuickItem *page = findItem(root(), QStringLiteral("callPage"));
        // Called by name; a page without such a method gets the same error as no page.
        if (!page || !QMetaObject::invokeMethod(page, "minimise"))
            print(QStringLiteral("error no call page"));
    } else if (command == QLatin1String("restore")) {
        VideoCaller::openBigWindow();
    } else if (command == QLatin1String("report")) {
        print(report());
    } else if (command == QLatin1String("quit")) {
        AppWindowListener::getInstance()->quitApp();
    } else if (!command.isEmpty()) {
        print(QStringLiteral("error unknown command ") + command);
    }
}

} // namespace

namespace TestControl {

void install(QQuickWindow *window)
{
    auto *control = new Control(window);
    control->setParent(qApp);
    // The presenter in place now is read before it is replaced, and becomes the one forwarded to.
    VideoCaller::setPresenter(new ReportingPresenter(VideoCaller::presenter(), control));

    VymCall *call = VymCall::getInstance();
    QObject::connect(call, &VymCall::callStatusChanged, control, [call, control] {
        // Back to the starting state before the status is printed, so a report between calls does
        // not show the last call's links.
        if (call->callStatus() == CallStatus::idle)
            control->iceStates[0] = control->iceStates[1] = key(CallMedia::IceNew);
        print(QStringLiteral("status ") + call->statusName());
    });
    QObject::connect(call, &VymCall::connectStateChanged, control,
                     [call] { print(QStringLiteral("state ") + call->stateName()); });
    QObject::connect(call->media(), &CallMedia::iceStateChanged, control,
                     [control](CallMedia::Link link, CallMedia::IceState state) {
                         control->iceStates[link] = key(state);
                         print(QStringLiteral("ice %1 %2").arg(key(link), key(state)));
                     });

    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, control);
    // Lives across activations because a read may end in the middle of a line.
    auto *pending = new QByteArray;
    QObject::connect(input, &QSocketNotifier::activated, control, [control, input, pending] {
        char buffer[512];
        // Read from the descriptor itself: the notifier knows nothing of bytes held in a stdio
        // buffer.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // The test is gone: so is its client.
            input->setEnabled(false);
            // The notifier is disabled first, so no later activation can touch the freed buffer.
            delete pending;
            AppWindowListener::getInstance()->quitApp();
            return;
        }
        pending->append(buffer, n);
        // Runs each complete line and keeps the rest: "acc" followed by "ept\nrep" runs accept and
        // leaves "rep". Decoding whole lines also keeps a multi-byte character from being split
        // between reads.
        for (qsizetype end = pending->indexOf('\n'); end >= 0; end = pending->indexOf('\n')) {
            const QString line = QString::fromUtf8(pending->left(end)).trimmed();
            pending->remove(0, end + 1);
            control->run(line);
        }
    });
}

void reportReady(const QString &userId)
{
    print(QStringLiteral("ready ") + userId);
}

} // namespace TestControl

#include "TestControl.moc"
