#pragma once

#include <QObject>
#include <QVariantList>
#include <QCoroQmlTask>
#include <QCoroTask>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The work screen's service items for the whole process, with the last list the
// service sent kept under "tools_work_screen" so the next visit shows it at once.
class ToolsAction : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList workScreenTools READ workScreenTools NOTIFY workScreenToolsChanged)

public:
    static ToolsAction *instance();
    static ToolsAction *create(QQmlEngine *, QJSEngine *);

    QVariantList workScreenTools() const { return m_tools; }

    // From the service; true when a list arrived, was shown and stored. A failure, or a
    // reply without a list, leaves the list and the stored copy as they were.
    static QCoro::Task<bool> loadWorkScreen();
    // The stored list, shown only while nothing is shown yet.
    static QCoro::Task<void> localWorkScreen();

    // Completes with true when the list came from the service.
    Q_INVOKABLE QCoro::QmlTask load();
    Q_INVOKABLE void restore() { localWorkScreen(); }

    // Tests: empty again.
    static void resetForTest();

signals:
    void workScreenToolsChanged();

private:
    explicit ToolsAction(QObject *parent = nullptr) : QObject(parent) {}
    void publish(const QVariantList &tools);

    QVariantList m_tools;
};
