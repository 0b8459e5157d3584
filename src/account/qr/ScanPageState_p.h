#pragma once

#include "core/Navigator.h"
#include "account/qr/QrCodec.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <QCoroQmlTask>
#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

class FrameSource;

// The scanner page's state: the mode from the route, the tabs, the result card, the
// zoom, the camera and the busy flag that lets one capture at a time through.
class ScanPageState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The route's parameters (name -> list of texts); read once, when the page starts.
    Q_PROPERTY(QVariantMap params READ params WRITE setParams NOTIFY paramsChanged)
    Q_PROPERTY(NavEntry *navEntry READ navEntry WRITE setNavEntry NOTIFY navEntryChanged)
    Q_PROPERTY(QObject *preview READ preview WRITE setPreview NOTIFY previewChanged)
    Q_PROPERTY(ScanMode mode READ mode NOTIFY paramsChanged)
    Q_PROPERTY(bool onlyFromCamera READ onlyFromCamera NOTIFY paramsChanged)
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY paramsChanged)
    Q_PROPERTY(int currentTab READ currentTab NOTIFY currentTabChanged)
    Q_PROPERTY(QVariant resultText READ resultText NOTIFY resultTextChanged)
    Q_PROPERTY(CardState cardState READ cardState WRITE setCardState NOTIFY cardStateChanged)
    Q_PROPERTY(qreal zoom READ zoom NOTIFY zoomChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool cameraRunning READ cameraRunning NOTIFY cameraRunningChanged)

public:
    enum ScanMode { All, Text, OnlyBackResult, Normal };
    Q_ENUM(ScanMode)
    enum CardState { Collapsed, Uncollapsed, Hidden };
    Q_ENUM(CardState)

    explicit ScanPageState(QObject *parent = nullptr);
    ~ScanPageState() override;

    void classBegin() override {}
    void componentComplete() override { start(); }

    QVariantMap params() const { return m_params; }
    void setParams(const QVariantMap &params);
    NavEntry *navEntry() const { return m_entry; }
    void setNavEntry(NavEntry *entry);
    QObject *preview() const { return m_preview; }
    void setPreview(QObject *preview);

    ScanMode mode() const { return m_mode; }
    bool onlyFromCamera() const { return m_onlyFromCamera; }
    QVariantList tabs() const;
    int currentTab() const { return m_currentTab; }
    QVariant resultText() const { return m_resultText; }
    CardState cardState() const { return m_cardState; }
    void setCardState(CardState state);
    qreal zoom() const { return m_zoom; }
    bool busy() const { return m_busy; }
    bool cameraRunning() const { return m_cameraRunning; }
    FrameSource *source() const { return m_source; }

    // Subscribes to the captures and the application's states and starts the camera.
    Q_INVOKABLE void start();
    // A tab tapped: collapses the card and makes the tab current.
    Q_INVOKABLE void selectTab(int index);
    Q_INVOKABLE void doubleTap();
    Q_INVOKABLE void pinch(qreal scale);
    Q_INVOKABLE QCoro::QmlTask pickFromAlbum();
    QCoro::Task<void> albumFlow();
    // The result text onto the clipboard, with a toast.
    Q_INVOKABLE void copyResult();
    Q_INVOKABLE void openMyQr();
    // Closes the page with result as what its opener gets back.
    Q_INVOKABLE void close(const QVariant &result = {});

    // One capture: the codes one picture held (the detection steps).
    void handleCapture(const QList<ScannedCode> &codes);

signals:
    void paramsChanged();
    void navEntryChanged();
    void previewChanged();
    void currentTabChanged();
    void resultTextChanged();
    void cardStateChanged();
    void zoomChanged();
    void busyChanged();
    void cameraRunningChanged();
    // The page closed itself with this result.
    void closed(const QVariant &result);

private:
    void startCamera();
    void stopCamera();
    void setBusy(bool busy);
    void setZoom(qreal zoom);
    void setResultText(const QString &text);
    void subscribe();
    void unsubscribe();
    void resume();
    bool isClosed() const;
    void onFrame(const QImage &image);
    void onApplicationState(Qt::ApplicationState state);

    QVariantMap m_params;
    QPointer<NavEntry> m_entry;
    QPointer<QObject> m_preview;
    ScanMode m_mode = All;
    bool m_onlyFromCamera = false;
    int m_currentTab = 0;
    QVariant m_resultText;
    CardState m_cardState = Collapsed;
    qreal m_zoom = 0;
    bool m_busy = false;
    bool m_cameraRunning = false;
    bool m_started = false;
    bool m_closed = false;
    FrameSource *m_source = nullptr;
    QMetaObject::Connection m_captures;
};
