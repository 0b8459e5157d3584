#pragma once

// For tests that drive the application's REST layer: a RequestFeedback that records
// what the user would have seen, and helpers that run a request task to its end.

#include "core/Global.h"
#include "core/LocalStorage.h"
#include "core/Request.h"
#include "core/RequestFeedback.h"

#include <QStandardPaths>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace client_test {

// Records every piece of feedback; dialog and confirm callbacks are kept so a test can
// press the buttons.
class RecordingFeedback : public RequestFeedback
{
public:
    QStringList log;
    std::function<void()> dialogClosed, confirmed, cancelled, upgrade;

    void toast(const QString &text) override { log << QStringLiteral("toast:") + text; }
    void dialog(const QString &text, const QString &buttonText, std::function<void()> onClosed) override
    {
        log << QStringLiteral("dialog:%1|%2").arg(text, buttonText);
        dialogClosed = std::move(onClosed);
    }
    void confirm(const QString &text, const QString &cancelText, const QString &confirmText,
                 std::function<void()> onConfirm, std::function<void()> onCancel) override
    {
        log << QStringLiteral("confirm:%1|%2|%3").arg(text, cancelText, confirmText);
        confirmed = std::move(onConfirm);
        cancelled = std::move(onCancel);
    }
    void back() override { log << QStringLiteral("back"); }
    void navigateReplace(const QString &path) override { log << QStringLiteral("navigate:") + path; }
    QCoro::Task<void> sessionExpired() override
    {
        log << QStringLiteral("expired");
        HeadlessRequestFeedback::clearSessionState();
        co_return;
    }
    void offerUpdate(const UpdateOffer &offer, std::function<void()> onUpgrade) override
    {
        log << QStringLiteral("offer:%1|%2")
                   .arg(offer.version, offer.forced ? QStringLiteral("forced") : QStringLiteral("optional"));
        upgrade = std::move(onUpgrade);
    }
    void openExternal(const QUrl &url) override { log << QStringLiteral("open:") + url.toString(); }
};

// The end of a task: its value, or the error it failed with.
template<typename T>
struct Outcome
{
    bool done = false;
    std::optional<T> value;
    std::optional<RequestError> error;
    QString otherError;
};

template<typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        out->value = co_await task;
    } catch (const RequestError &e) {
        out->error = e;
    } catch (const std::exception &e) {
        out->otherError = QString::fromUtf8(e.what());
    }
    out->done = true;
}

// Starts the task; its outcome fills in as the event loop runs.
template<typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task)
{
    auto out = std::make_shared<Outcome<T>>();
    drive(std::move(task), out);
    return out;
}

// Starts the task and runs the event loop until it ends (or waitMs have passed).
template<typename T>
std::shared_ptr<Outcome<T>> run(QCoro::Task<T> task, int waitMs = 30000)
{
    auto out = start(std::move(task));
    if (!QTest::qWaitFor([&] { return out->done; }, waitMs))
        qWarning("task did not finish");
    return out;
}

// The reply of a call that must succeed; a failure is recorded against the test.
template<typename T>
T mustSucceed(QCoro::Task<T> task, const char *file, int line)
{
    const auto out = run(std::move(task));
    if (out->value)
        return *out->value;
    const QString why = out->error ? out->error->message() : out->otherError;
    QTest::qFail(qPrintable(QStringLiteral("the call failed: ") + why), file, line);
    return {};
}
#define KAVREL_MUST(task) ::client_test::mustSucceed((task), __FILE__, __LINE__)

// Test folders and the system info that the request headers carry.
inline void prepareClient()
{
    QStandardPaths::setTestModeEnabled(true);
    Global::instance()->setSystemInfo(SystemInfo::fromMap({{QStringLiteral("app_version"), QStringLiteral("1.0.0")},
                                       {QStringLiteral("app_build"), QStringLiteral("7")},
                                       {QStringLiteral("system"), QStringLiteral("windows")},
                                       {QStringLiteral("device_name"), QStringLiteral("Test PC")}}));
}

} // namespace client_test
