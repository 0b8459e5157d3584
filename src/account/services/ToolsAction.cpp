/*
 * Keeps one process-wide list of work screen items, filled from local storage or from the service.
 * localWorkScreen() shows the stored copy only while the list is empty, and loadWorkScreen()
 * replaces the list and rewrites that copy. Both are static and go through instance(), so they can
 * be started in either order.
 */
#include "account/services/ToolsAction_p.h"

#include "core/Log.h"
#include "core/LocalStorage.h"
#include "core/api/app_tool_api.h"

#include <QJsonArray>
#include <QJSEngine>
#include <QJsonDocument>

#include <exception>
#include <source_location>

namespace {

const QString kStoreKey = QStringLiteral("tools_work_screen");

void logFailure(const char *where, const QString &error)
{
    // Both values go in with one arg() call, so a "%1" inside the error text is not taken for a
    // placeholder.
    qCWarning(lcServices).noquote() << QStringLiteral("ToolsAction(%1):%2").arg(QLatin1String(where), error);
}

} // namespace

ToolsAction *ToolsAction::instance()
{
    // Created on first use and never deleted, so a coroutine may use it after any wait.
    static ToolsAction *const action = new ToolsAction;
    return action;
}

ToolsAction *ToolsAction::create(QQmlEngine *, QJSEngine *)
{
    // Without this the QML engine would own the singleton and delete it on shutdown, while C++
    // callers still use it.
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

void ToolsAction::publish(const QVariantList &tools)
{
    m_tools = tools;
    emit workScreenToolsChanged();
}

QCoro::Task<bool> ToolsAction::loadWorkScreen()
{
    try {
        const QVariant data = (co_await api::appToolsWorkScreen()).data;
        // A reply without a list says nothing about the list: keep what is shown and stored.
        if (data.typeId() != QMetaType::QVariantList) {
            logFailure("loadWorkScreen", QStringLiteral("the reply holds no list"));
            co_return false;
        }
        // An empty list is a valid answer: it is shown and stored too.
        const QVariantList tools = data.toList();
        instance()->publish(tools);
        LocalStorage::save(kStoreKey,
                           QString::fromUtf8(
                               QJsonDocument(QJsonArray::fromVariantList(tools)).toJson(QJsonDocument::Compact)));
        co_return true;
    } catch (const std::exception &e) {
        logFailure("loadWorkScreen", QString::fromUtf8(e.what()));
    }
    co_return false;
}

QCoro::Task<void> ToolsAction::localWorkScreen()
{
    const QVariant stored = LocalStorage::get(kStoreKey);
    if (stored.isNull()) {
        logFailure("localWorkScreen", QStringLiteral("nothing stored"));
        co_return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        logFailure("localWorkScreen",
                   error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a list"));
        co_return;
    }
    const QVariantList tools = doc.array().toVariantList();
    // A list from the service that came first is not overwritten by the older copy, and an empty
    // copy causes no signal.
    if (instance()->m_tools.isEmpty() && !tools.isEmpty())
        instance()->publish(tools);
    co_return;
}

QCoro::QmlTask ToolsAction::load()
{
    return loadWorkScreen();
}

void ToolsAction::resetForTest()
{
    // Empties only the list in memory; the stored copy stays.
    instance()->publish({});
}
