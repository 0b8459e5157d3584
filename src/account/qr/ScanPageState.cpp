/*
 * Turns camera frames or a picked picture into one scan result at a time and routes it by the
 * page's mode: back to the opener, into the result card, or on to QrResultAction. Frames arrive
 * through onFrame() and pictures through albumFlow(); both meet in handleCapture(), which raises
 * m_busy and stops the camera before it acts. Scanning goes on again through resume(), a
 * collapsing card or the application becoming active. Parameters count only until start() has run,
 * and once m_closed is set startCamera() does nothing.
 */
#include "account/qr/ScanPageState_p.h"

#include "core/AppRouter.h"
#include "messaging/FileAction.h"
#include "account/qr/FrameSource_p.h"
#include "core/Localization.h"
#include "core/Navigator.h"
#include "account/qr/QrResultAction.h"
#include "core/UI.h"
#include "core/VymSound.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>

#include <exception>

namespace {

QString firstValue(const QVariantMap &params, const QString &name)
{
    // A list gives its first item, so "mode" -> ["text"] reads as "text"; a missing name gives an
    // empty string.
    const QVariant v = params.value(name);
    const QStringList values = v.toStringList();
    if (!values.isEmpty())
        return values.first();
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

} // namespace

ScanPageState::ScanPageState(QObject *parent) : QObject(parent), m_source(FrameSource::create(this))
{
    connect(m_source, &FrameSource::activeChanged, this, [this] {
        const bool running = m_source->isActive();
        if (running != m_cameraRunning) {
            m_cameraRunning = running;
            emit cameraRunningChanged();
        }
    });
}

ScanPageState::~ScanPageState()
{
    m_closed = true;
    unsubscribe();
    m_source->stop();
}

void ScanPageState::setParams(const QVariantMap &params)
{
    // The mode is settled once start() has run; later parameters are ignored.
    if (m_started)
        return;
    m_params = params;
    const QString mode = firstValue(params, QStringLiteral("mode"));
    // A missing or unknown mode falls back to All, the one mode that has tabs.
    m_mode = mode == QLatin1String("text")             ? Text
             : mode == QLatin1String("onlyBackResult") ? OnlyBackResult
             : mode == QLatin1String("normal")         ? Normal
                                                       : All;
    m_onlyFromCamera = firstValue(params, QStringLiteral("onlyFromCamera")) == QLatin1String("true");
    emit paramsChanged();
}

void ScanPageState::setNavEntry(NavEntry *entry)
{
    if (entry == m_entry)
        return;
    // Otherwise the former entry's signals would still reach the handlers below, which would then
    // act on the new entry's state.
    if (m_entry)
        disconnect(m_entry, nullptr, this, nullptr);
    m_entry = entry;
    if (entry) {
        // A page that covered the scanner closed.
        connect(entry, &NavEntry::coveredChanged, this, [this] {
            if (m_entry && !m_entry->covered())
                resume();
        });
        connect(entry, &NavEntry::leavingChanged, this, [this] {
            if (m_entry && m_entry->leaving()) {
                // Leaving is final: with m_closed set, neither resume() nor a return of the
                // application starts the camera again.
                m_closed = true;
                unsubscribe();
                stopCamera();
            }
        });
    }
    emit navEntryChanged();
}

void ScanPageState::setPreview(QObject *preview)
{
    if (preview == m_preview)
        return;
    m_preview = preview;
    m_source->setPreview(preview);
    emit previewChanged();
}

QVariantList ScanPageState::tabs() const
{
    if (m_mode != All)
        return {};
    return {QVariantMap{{QStringLiteral("title"), lg(QStringLiteral("Normal mode"))}},
            QVariantMap{{QStringLiteral("title"), lg(QStringLiteral("Text mode"))}}};
}

void ScanPageState::start()
{
    // A second call would connect the application and navigator signals twice.
    if (m_started)
        return;
    m_started = true;
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &ScanPageState::onApplicationState);
    // A dialog over the page (a link to confirm, "QR code not recognized") closed.
    connect(AppRouter::rootNavigator(), &Navigator::didPop, this, [this](NavEntry *closed, NavEntry *) {
        if (closed && closed->kind() == NavEntry::Dialog)
            resume();
    });
    subscribe();
    startCamera();
}

void ScanPageState::subscribe()
{
    // The handle doubles as the "subscribed" flag, so repeated calls keep a single connection and
    // no frame is handled twice.
    if (!m_captures)
        m_captures = connect(m_source, &FrameSource::frame, this, &ScanPageState::onFrame);
}

void ScanPageState::unsubscribe()
{
    disconnect(m_captures);
    // An empty handle lets the next subscribe() connect again.
    m_captures = {};
}

void ScanPageState::onFrame(const QImage &image)
{
    // Frames that arrive during a capture are dropped before the costly search for codes.
    if (m_busy)
        return;
    const QList<ScannedCode> codes = QrCodec::read(image);
    if (!codes.isEmpty())
        handleCapture(codes);
}

void ScanPageState::onApplicationState(Qt::ApplicationState state)
{
    if (isClosed())
        return;
    // Only these two states matter; in the others subscription and camera stay as they are.
    if (state == Qt::ApplicationActive) {
        subscribe();
        startCamera();
        setBusy(false);
    } else if (state == Qt::ApplicationInactive) {
        unsubscribe();
        stopCamera();
    }
}

void ScanPageState::resume()
{
    if (isClosed())
        return;
    startCamera();
    setBusy(false);
}

bool ScanPageState::isClosed() const
{
    // The entry may already be gone, as m_entry is a QPointer; then m_closed alone decides.
    return m_closed || (m_entry && (m_entry->leaving() || m_entry->isFinished()));
}

void ScanPageState::startCamera()
{
    if (isClosed())
        return;
    m_source->start();
    // m_zoom outlives a stop, so each start hands it to the source again.
    m_source->setZoom(m_zoom);
}

void ScanPageState::stopCamera()
{
    m_source->stop();
}

void ScanPageState::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void ScanPageState::setZoom(qreal zoom)
{
    zoom = std::clamp<qreal>(zoom, 0, 1);
    // qFuzzyCompare() is relative and of no use near 0, so both values are moved into 1..2: 0 and
    // 0.5 are compared as 1 and 1.5.
    if (!qFuzzyCompare(zoom + 1, m_zoom + 1)) {
        m_zoom = zoom;
        emit zoomChanged();
    }
    m_source->setZoom(m_zoom);
}

void ScanPageState::setResultText(const QString &text)
{
    m_resultText = text;
    emit resultTextChanged();
}

void ScanPageState::setCardState(CardState state)
{
    // An unchanged state touches neither camera nor m_busy. A capture that sets Collapsed on a
    // collapsed card therefore leaves scanning paused until resume() or the application's return.
    if (state == m_cardState)
        return;
    m_cardState = state;
    emit cardStateChanged();
    if (state == Collapsed) {
        startCamera();
        setBusy(false);
    } else {
        stopCamera();
    }
}

void ScanPageState::selectTab(int index)
{
    // tabs() is empty outside mode All, so there every index is refused.
    if (index < 0 || index >= tabs().size())
        return;
    setCardState(Collapsed);
    if (index != m_currentTab) {
        m_currentTab = index;
        emit currentTabChanged();
    }
}

void ScanPageState::doubleTap()
{
    // Steps through 0, 0.5, 1 and back to 0; from 0.7 the sum 1.2 is cut to 1.
    setZoom(qFuzzyCompare(m_zoom, 1) ? 0 : std::min<qreal>(1, m_zoom + 0.5));
}

void ScanPageState::pinch(qreal scale)
{
    // The step is the scale itself held to 0.01..0.05, so 1.2 zooms in by 0.05 and 0.9 zooms out
    // by 0.05.
    const qreal step = std::clamp<qreal>(scale, 0.01, 0.05);
    setZoom(scale >= 1 ? m_zoom + step : m_zoom - step);
}

void ScanPageState::handleCapture(const QList<ScannedCode> &codes)
{
    if (m_busy)
        return;
    // The flag goes up before the camera stops, so a frame delivered meanwhile is dropped by
    // onFrame().
    setBusy(true);
    VymSound::playScan();
    stopCamera();

    const ScannedCode *code = nullptr;
    // The first code with a text wins; the others in the picture are ignored.
    for (const ScannedCode &c : codes) {
        if (c.hasText()) {
            code = &c;
            break;
        }
    }
    if (!code) {
        // Nothing to show or open: scanning goes on.
        startCamera();
        setBusy(false);
        return;
    }
    const ScannedCode found = *code;
    // The opener gets the bare text; neither card nor action sees it.
    if (m_mode == OnlyBackResult) {
        close(found.text);
        return;
    }
    setResultText(found.text);
    if (m_mode == All)
        setCardState(m_currentTab == 1 ? Uncollapsed : Collapsed);
    else if (m_mode == Text)
        setCardState(Uncollapsed);
    // On the text tab and in Text mode the result is only shown, never acted on.
    if (m_currentTab == 1 || m_mode == Text)
        return;
    if (!found.wifi) {
        // A text that QrResultAction does not take is shown in the card instead.
        if (!QrResultAction::done(found.text))
            setCardState(Uncollapsed);
        return;
    }
    // The page closes before the network is handled; the call after it uses only the local copy,
    // no member.
    close();
    QrResultAction::wifiResult(found.wifi->ssid, found.wifi->password, found.wifi->encryption);
}

QCoro::QmlTask ScanPageState::pickFromAlbum()
{
    return albumFlow();
}

QCoro::Task<void> ScanPageState::albumFlow()
{
    // The page may be destroyed while the picker is open, so self is tested before any member is
    // used again.
    QPointer<ScanPageState> self = this;
    stopCamera();
    QStringList picked;
    PickerOptions options;
    options.type = QStringLiteral("media");
    try {
        picked = co_await FileAction::chooseFile(options);
    } catch (const std::exception &) {
        // A picker that throws counts as nothing picked, and scanning resumes below.
        picked.clear();
    }
    if (!self)
        co_return;
    if (!picked.isEmpty() && !picked.first().isEmpty()) {
        QImageReader reader(picked.first());
        // Applies the orientation stored in the picture, so a photo is read the way it is meant to
        // be seen.
        reader.setAutoTransform(true);
        const QList<ScannedCode> codes = QrCodec::read(reader.read());
        if (codes.isEmpty()) {
            // Returning here skips the resume() at the end, so the camera stays off until the
            // dialog closes.
            UI::dialog(QString::fromLatin1("QR code not recognized"), QString(), [self] {
                if (self)
                    self->resume();
            });
            co_return;
        }
        // A camera capture may have left the flag up, and handleCapture() would then ignore the
        // picture.
        setBusy(false);
        handleCapture(codes);
    }
    // Reached at once when nothing was picked; does nothing if handleCapture() closed the page.
    resume();
}

void ScanPageState::copyResult()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        UI::showToast(lg(QStringLiteral("Copy failed")));
        return;
    }
    clipboard->setText(m_resultText.toString());
    UI::showToast(lg(QStringLiteral("Copy succeeded")));
}

void ScanPageState::openMyQr()
{
    AppRouter::navigateTo(QStringLiteral("/pages/my_qr"));
}

void ScanPageState::close(const QVariant &result)
{
    // Only the first close counts, so `closed` is emitted once. The flag is set before the signal
    // and the entry's own close, which may lead back here.
    if (m_closed)
        return;
    m_closed = true;
    unsubscribe();
    stopCamera();
    emit closed(result);
    if (m_entry)
        m_entry->close(result);
}
