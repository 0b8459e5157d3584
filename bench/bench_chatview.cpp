// The conversation views under Xvfb (software GL), each figure printed beside its goal:
// - opening a chat of 100,000 stored messages until its first page is drawn;
// - scrolling back through 2,000 mixed rows: the 95th-percentile frame interval against
//   that of a bare ListView of 2,000 plain rows, measured in the same run;
// - resident memory with that chat open against the home frame's.

#include "AppRouter.h"
#include "ChatLogic.h"
#include "Conversations.h"
#include "Global.h"
#include "ImDb.h"
#include "ImMessageAction.h"
#include "Localization.h"
#include "ShellPages.h"
#include "WidgetNotify.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QCoroQml>
#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

void qml_register_types_Kavrel_Core();
void qml_register_types_Kavrel_Shell();
void qml_register_types_Kavrel_Messaging();
void qml_register_types_Kavrel_Contacts();
void qml_register_types_Kavrel_Conversations();

namespace {

struct Results
{
    double openMs = -1;
    double chatP95 = -1, bareP95 = -1;
    double homeMb = -1, chatMb = -1;
} results;

QQmlApplicationEngine *engine = nullptr;
QQuickWindow *window = nullptr;

template<typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

double residentMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : -1;
}

QQuickItem *find(const QString &name)
{
    QList<QQuickItem *> queue{window->contentItem()};
    while (!queue.isEmpty()) {
        QQuickItem *item = queue.takeFirst();
        if (item->objectName() == name && item->isVisible())
            return item;
        queue << item->childItems();
    }
    return nullptr;
}

void store(const QString &peer, int n, bool mixed)
{
    static const char *types[] = {"text", "image", "tip", "file", "text", "error", "text", "video"};
    QList<QVariantList> values;
    values.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QString type = QString::fromLatin1(mixed ? types[i % 8] : "text");
        const bool own = mixed && i % 3 == 0;
        const QString content = type == QLatin1String("tip")
            ? QStringLiteral(R"({"text":"%name% joined","params":{"name":"Bea"}})")
            : QStringLiteral("message %1 with a link www.example.com and @tag").arg(i);
        const QString time = QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(qint64(i) * 97).toString("yyyy-MM-dd HH:mm:ss");
        values.append({peer + QLatin1Char('-') + QString::number(i), peer, QString(), own ? QString() : peer, type,
                       content, own ? QStringLiteral("send") : QStringLiteral("receive"), own ? 1 : 3, time, time});
    }
    run(ImDb::insertRows(QStringLiteral("INSERT INTO message_list (uuid, user_id, group_id, send_user_id, msg_type, "
                                        "content, action, status, time, created_at) VALUES (?,?,?,?,?,?,?,?,?,?)"),
                         values));
}

bool setUp()
{
    if (engine)
        return true;
    QStandardPaths::setTestModeEnabled(true);
    qputenv("KAVREL_SERVICE_URL", "https://127.0.0.1:1");
    qml_register_types_Kavrel_Core();
    qml_register_types_Kavrel_Shell();
    qml_register_types_Kavrel_Messaging();
    qml_register_types_Kavrel_Contacts();
    qml_register_types_Kavrel_Conversations();
    QCoro::Qml::registerTypes();
    WidgetNotify::getInstance()->setInterval(std::chrono::milliseconds(0));
    ImDb::setUserIdSource([] { return QVariant(QStringLiteral("bench_chatview")); });
    run(ImDb::remove());
    run(ImDb::open());
    store(QStringLiteral("big"), 100000, false);
    store(QStringLiteral("mixed"), 2000, true);
    Global::instance()->setUserInfo({{"username", "ann"}, {"name", "Ann"}, {"id", "1"}});
    Global::instance()->setAppStatus(Global::Normal);
    AppRouter::setUp();
    Shell::registerPages();
    Conversations::install();
    ChatLogic::hooks().fetchDetails = false;
    AppRouter::pushInitialRoute();
    engine = new QQmlApplicationEngine;
    engine->addImportPath(QStringLiteral("qrc:/"));
    engine->load(QUrl(QStringLiteral("qrc:/Kavrel/Core/ImApp.qml")));
    window = engine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine->rootObjects().first());
    if (!window)
        return false;
    window->resize(1000, 700);
    window->show();
    return QTest::qWaitForWindowExposed(window) && QTest::qWaitFor([] { return AppRouter::innerNavigator() != nullptr; }, 10000);
}

QQuickItem *openChat(const QString &peer)
{
    AppRouter::toChat({{"user_id", peer}, {"group_id", ""}, {"title", "Peer " + peer}});
    QQuickItem *list = nullptr;
    QTest::qWaitFor([&] {
        list = find(QStringLiteral("messageList"));
        return list && list->property("chatKey").toString() == QLatin1Char('_') + peer
            && list->property("count").toInt() >= 40;
    }, 20000);
    return list;
}

void waitFrame()
{
    bool swapped = false;
    auto c = QObject::connect(window, &QQuickWindow::frameSwapped, [&swapped] { swapped = true; });
    window->update();
    QTest::qWaitFor([&swapped] { return swapped; }, 5000);
    QObject::disconnect(c);
}

// Frame intervals while the flickable moves from its newest end to its oldest, a step a frame.
double scrollP95(QQuickItem *flick, bool bottomToTop)
{
    QList<qint64> intervals;
    QElapsedTimer clock;
    qint64 last = -1;
    bool done = false;
    const qreal step = 60;
    auto c = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            intervals << now - last;
        last = now;
        const qreal y = flick->property("contentY").toReal();
        const qreal origin = flick->property("originY").toReal();
        const qreal top = origin;
        const qreal bottom = origin + flick->property("contentHeight").toReal() - flick->height();
        const qreal next = bottomToTop ? y - step : y + step;
        if ((bottomToTop && next <= top) || (!bottomToTop && next >= bottom) || intervals.size() > 3000) {
            done = true;
            return;
        }
        flick->setProperty("contentY", next);
    });
    clock.start();
    window->update();
    QTest::qWaitFor([&done] { return done; }, 180000);
    QObject::disconnect(c);
    if (intervals.isEmpty())
        return -1;
    std::sort(intervals.begin(), intervals.end());
    return double(intervals.at(qsizetype(double(intervals.size() - 1) * 0.95))) / 1e6;
}

void BM_OpenLargeChat(benchmark::State &state)
{
    if (!setUp()) {
        state.SkipWithError("no window");
        return;
    }
    for (auto _ : state) {
        waitFrame();
        results.homeMb = residentMb();
        QElapsedTimer t;
        t.start();
        QQuickItem *list = openChat(QStringLiteral("big"));
        waitFrame();
        results.openMs = double(t.nsecsElapsed()) / 1e6;
        QTest::qWait(500);
        results.chatMb = residentMb();
        if (!list)
            state.SkipWithError("the chat did not open");
        state.SetIterationTime(results.openMs / 1000);
    }
}

void BM_ScrollMixedRows(benchmark::State &state)
{
    if (!setUp()) {
        state.SkipWithError("no window");
        return;
    }
    for (auto _ : state) {
        QQuickItem *list = openChat(QStringLiteral("mixed"));
        if (!list) {
            state.SkipWithError("the chat did not open");
            return;
        }
        // Every row loaded first: 50 pages.
        QTest::qWaitFor([list] {
            if (list->property("count").toInt() >= 2000)
                return true;
            QMetaObject::invokeMethod(list, "loadOlder");
            return false;
        }, 60000);
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        waitFrame();
        results.chatP95 = scrollP95(list, true);

        // The baseline in the same window: a bare list of 2,000 plain rows.
        QQmlComponent component(engine);
        component.setData(R"(
            import QtQuick
            ListView {
                model: 2000
                delegate: Text { required property int index; text: "row " + index; height: 40; width: 400 }
            }
        )", QUrl());
        auto *bare = qobject_cast<QQuickItem *>(component.create());
        bare->setParentItem(window->contentItem());
        bare->setZ(10000);
        bare->setSize(window->size());
        waitFrame();
        results.bareP95 = scrollP95(bare, false);
        delete bare;
        state.SetIterationTime(results.chatP95 / 1000);
    }
}

} // namespace

BENCHMARK(BM_OpenLargeChat)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollMixedRows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n");
    if (results.openMs >= 0)
        std::printf("open 100,000-message chat to first drawn page: %7.1f ms   goal: <= 100 ms -> %s\n", results.openMs,
                    results.openMs <= 100 ? "met" : "NOT met");
    if (results.chatP95 >= 0 && results.bareP95 > 0)
        std::printf("scroll 2,000 mixed rows, p95 frame interval: %7.1f ms (bare list %.1f ms, ratio %.2f)   goal: <= 1.2x -> %s\n",
                    results.chatP95, results.bareP95, results.chatP95 / results.bareP95,
                    results.chatP95 <= 1.2 * results.bareP95 ? "met" : "NOT met");
    if (results.homeMb >= 0 && results.chatMb >= 0)
        std::printf("resident memory, 100,000-message chat open vs home frame: +%.1f MB (home %.1f MB, chat %.1f MB)   goal: <= 40 MB -> %s\n",
                    results.chatMb - results.homeMb, results.homeMb, results.chatMb,
                    results.chatMb - results.homeMb <= 40 ? "met" : "NOT met");
    delete engine;
    return 0;
}
