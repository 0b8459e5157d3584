#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class TabPageConfig;
struct NotifyData;

// The tab state of the home frame: which tabs show, which one is current, and the
// badge of the "my" button. TabPage draws it; it starts when the view is complete
// (tests call start() themselves) and lets go of everything it listens to when it ends.
class TabPageState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The visible tabs (TabPageConfig objects), in registration order.
    Q_PROPERTY(QVariantList tabs READ tabsForQml NOTIFY tabsChanged)
    Q_PROPERTY(int tabCount READ tabCount NOTIFY tabsChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    // Sum of the "my" tab's badge map (the desktop's "my" button).
    Q_PROPERTY(int myBadgeSum READ myBadgeSum NOTIFY myBadgeSumChanged)
    // Desktop: only the desktop tab names show. Set before the view completes.
    Q_PROPERTY(bool desktop READ desktop WRITE setDesktop NOTIFY desktopChanged)
    // Whether start() also installs the tray, sets the window preset and registers with
    // the notice poller (off for views that only draw the rail).
    Q_PROPERTY(bool attachServices READ attachServices WRITE setAttachServices NOTIFY attachServicesChanged)

public:
    explicit TabPageState(QObject *parent = nullptr);
    ~TabPageState() override;

    // The only tabs the desktop shows; "my" opens in the page area instead.
    static const QStringList &desktopTabNames();
    // The registered tabs that show, in order.
    static QList<TabPageConfig *> getShowTabPages(bool desktop);

    void classBegin() override {}
    void componentComplete() override { start(); }

    // Start-up: visible tabs, listeners, current index, notice poller, tray, window size.
    void start();
    bool started() const { return m_started; }

    QList<TabPageConfig *> tabs() const;
    QVariantList tabsForQml() const;
    int tabCount() const { return int(m_tabs.size()); }
    int currentIndex() const { return m_currentIndex; }
    int myBadgeSum() const { return m_myBadgeSum; }
    bool desktop() const { return m_desktop; }
    void setDesktop(bool desktop);
    bool attachServices() const { return m_attachServices; }
    void setAttachServices(bool on);

    // A tap on the rail or the bar, and every switch made in code.
    Q_INVOKABLE void onItemTapped(int index);
    // The pager reports the page it shows.
    Q_INVOKABLE void pageChanged(int index);
    // Each delivery of the notice counter: the "system" badge of "my".
    void onSystemNotify(const NotifyData &data);

signals:
    void tabsChanged();
    void currentIndexChanged();
    void myBadgeSumChanged();
    void desktopChanged();
    void attachServicesChanged();

private:
    void onPageNameChange();
    void changeToPage(const QString &name);
    void onChange();
    void recomputeTabs();
    void recomputeMyBadge();
    void setCurrentIndex(int index);
    void dispose();

    QList<QPointer<TabPageConfig>> m_tabs;
    int m_currentIndex = 0;
    int m_myBadgeSum = 0;
    bool m_desktop = true;
    bool m_attachServices = true;
    bool m_started = false;
    int m_pageListenerId = 0;
    int m_notifyId = 0;
    QList<QMetaObject::Connection> m_connections;
};
