#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Tells a tab page when its tab becomes current (show) and when it was just left
// (hide). The page binds when it starts; bind runs the show hook once.
//     TabPageMixin { id: tab; tabName: "contact"; onShow: FriendAction.updateList() }
//     Component.onCompleted: tab.bind()
class TabPageMixin : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString tabName READ tabName WRITE setTabName NOTIFY tabNameChanged)
    // The previous value of AppRouter.tabPageName.
    Q_PROPERTY(QString lastName READ lastName NOTIFY lastNameChanged)
    Q_PROPERTY(bool bound READ bound NOTIFY boundChanged)

public:
    explicit TabPageMixin(QObject *parent = nullptr) : QObject(parent) {}
    ~TabPageMixin() override { unbind(); }

    QString tabName() const { return m_tabName; }
    void setTabName(const QString &name);
    QString lastName() const { return m_lastName; }
    bool bound() const { return static_cast<bool>(m_connection); }

    // name: the page's tab name (empty keeps tabName). Binding twice listens once.
    Q_INVOKABLE void bind(const QString &name = {});
    Q_INVOKABLE void unbind();

signals:
    void show();
    void hide();
    void tabNameChanged();
    void lastNameChanged();
    void boundChanged();

private:
    void onTabPageNameChanged();
    void setLastName(const QString &name);

    QString m_tabName;
    QString m_lastName;
    QMetaObject::Connection m_connection;
};
