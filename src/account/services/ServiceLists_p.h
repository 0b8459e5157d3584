#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QVariantList>
#include <QCoroQmlTask>
#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

// A mini-program as the service lists it: "title" names it in its link, "name" is shown
// in the commonly used strip, "data_id" is its place in the followed list.
class MiniApp
{
    Q_GADGET
    QML_VALUE_TYPE(miniApp)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString data_id MEMBER dataId)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString logo MEMBER logo)
    Q_PROPERTY(QString desc MEMBER desc)

public:
    QString id;
    QString dataId;
    QString title;
    QString name;
    QString logo;
    QString desc;

    // Absent and null fields read as empty texts.
    static MiniApp fromJson(const QVariantMap &item);
    // Each item of a reply's list.
    static QVariantList listOf(const QVariantList &items);

    bool operator==(const MiniApp &other) const = default;
};
Q_DECLARE_METATYPE(MiniApp)

// A list of records (mini-programs, or the service's notices as they came) that only
// grows at its end or empties.
class RecordListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Roles { RecordRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QVariantList &rows() const { return m_rows; }
    void append(const QVariantList &records);
    void clear();

signals:
    void countChanged();

private:
    QVariantList m_rows;
};

// The followed mini-programs, paged by the "data_id" of the last item, and the
// commonly used ones. One page request at a time; a reload makes any page reply
// still on its way stale, and a stale reply is dropped.
class QuickServiceList : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList commonly READ commonly NOTIFY commonlyChanged)
    Q_PROPERTY(RecordListModel *followed READ followed CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(Footer footer READ footer NOTIFY footerChanged)
    Q_PROPERTY(QString cursor READ cursor NOTIFY cursorChanged)

public:
    enum Footer { Idle, Loading, NoMore };
    Q_ENUM(Footer)
    static constexpr int kPageSize = 40;

    explicit QuickServiceList(QObject *parent = nullptr);

    QVariantList commonly() const { return m_commonly; }
    RecordListModel *followed() { return &m_followed; }
    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    Footer footer() const { return m_footer; }
    QString cursor() const { return m_cursor; }

    // "#mp://" + title + "/" + id.
    Q_INVOKABLE static QString link(const MiniApp &item);

    // Both lists from the start.
    Q_INVOKABLE void start();
    QCoro::Task<void> loadCommonly();
    // The followed list from its first page.
    QCoro::Task<void> reload();
    // The next page after the last item; nothing while a page is loading, after the last
    // page, or with an empty list.
    QCoro::Task<void> loadMore();
    Q_INVOKABLE void reloadNow() { reload(); }
    Q_INVOKABLE void loadMoreNow() { loadMore(); }

signals:
    void commonlyChanged();
    void loadingChanged();
    void busyChanged();
    void footerChanged();
    void cursorChanged();

private:
    QCoro::Task<void> fetchPage(QString cursor, quint64 generation);
    void setBusy(bool busy);
    void setFooter(Footer footer);

    QVariantList m_commonly;
    RecordListModel m_followed;
    bool m_loading = false;
    bool m_busy = false;
    Footer m_footer = Idle;
    QString m_cursor = QStringLiteral("0");
    quint64 m_generation = 0; // a reload starts a new one
};

// The system notices, ten a page; the next page loads only after the last one arrived,
// and the page number moves on only when a page arrived.
class NoticeList : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(RecordListModel *notices READ notices CONSTANT)
    Q_PROPERTY(int page READ page NOTIFY pagingChanged)
    Q_PROPERTY(int lastPage READ lastPage NOTIFY pagingChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY pagingChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    static constexpr int kPageSize = 10;
    explicit NoticeList(QObject *parent = nullptr);

    RecordListModel *notices() { return &m_notices; }
    int page() const { return m_page; }
    int lastPage() const { return m_lastPage; }
    bool hasMore() const { return m_notices.count() > 0 && m_page < m_lastPage; }
    bool busy() const { return m_busy; }

    // The current page again (the first load, and the empty state's retry).
    QCoro::Task<bool> load();
    // The page after the current one, when there is one and nothing is loading.
    QCoro::Task<bool> loadNext();
    Q_INVOKABLE QCoro::QmlTask loadNow() { return load(); }
    Q_INVOKABLE void loadNextNow() { loadNext(); }

signals:
    void pagingChanged();
    void busyChanged();

private:
    QCoro::Task<bool> fetch(int page);

    RecordListModel m_notices;
    int m_page = 1;
    int m_lastPage = 0;
    bool m_busy = false;
};
