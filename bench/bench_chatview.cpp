// The conversation views under Xvfb (software GL), each figure printed beside its goal:
// - opening a chat of 100,000 stored messages until its first page is drawn;
// - scrolling back through 2,000 mixed rows: the 95th-percentile frame interval and the
//   process's CPU time a frame (all threads) against those of a bare ListView of 2,000
//   plain rows alone in the window (the app's items hidden), measured in the same run (the
//   medians of alternating rounds); beside it, as before, against the same bare list drawn
//   over the live app ("rows over the app");
// - resident memory with that chat open against the home frame's, the home figure taken
//   once the set-up's freed heap is handed back;
// - scrolling back through 2,000 rows of images, files, voice notes and videos against
//   the same baselines, and resident memory once 200 distinct images have been scrolled
//   through, against the home frame's.

#include "core/AppRouter.h"
#include "ChatViewTypes.h"
#include "messaging/ChatLogic.h"
#include "conversations/Conversations.h"
#include "core/Global.h"
#include "messaging/db/ImDb.h"
#include "messaging/ImMessageAction.h"
#include "core/Localization.h"
#include "shell/frame/ShellPages.h"
#include "ViewSupport.h"
#include "core/WidgetNotify.h"
#include "CpuClock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QCoroQml>
#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <malloc.h>
#include <cstdio>
#include <unistd.h>
#include <time.h>

namespace {

// A scroll's figures against both baselines: the bare list alone and the bare list over the app.
struct Compared
{
    double p95 = -1, aloneP95 = -1, overP95 = -1;
    double cpuMs = -1, aloneCpuMs = -1;
};

struct Results
{
    bool openRan = false;
    double openMs = -1;
    Compared chat, media;
    double homeMb = -1, chatMb = -1;
    double mediaMb = -1;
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

// 200 distinct pictures in the cache, each 1024 by 768, made once.
const QStringList &pictures()
{
    static const QStringList made = [] {
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        QDir().mkpath(cache + QStringLiteral("/Downloads"));
        QStringList paths;
        for (int k = 0; k < 200; ++k) {
            QImage picture(1024, 768, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv((k * 37) % 360, 160, 200));
            QPainter painter(&picture);
            painter.setPen(Qt::white);
            painter.setFont(QFont(QStringLiteral("Sans"), 120));
            painter.drawText(picture.rect(), Qt::AlignCenter, QString::number(k));
            painter.end();
            const QString path = cache + QStringLiteral("/Downloads/bench_%1.jpg").arg(k);
            picture.save(path, "JPEG", 85);
            paths << path;
        }
        return paths;
    }();
    return made;
}

// Texts with links and tags, tips, error pills, and images, videos and files whose content
// names real pictures in the cache, as stored messages carry them.
void store(const QString &peer, int n, bool mixed)
{
    static const char *types[] = {"text", "image", "tip", "file", "text", "error", "text", "video"};
    QList<QVariantList> values;
    values.reserve(n);
    for (int i = 0; i < n; ++i) {
        const QString type = QString::fromLatin1(mixed ? types[i % 8] : "text");
        const bool own = mixed && i % 3 == 0;
        QJsonObject media;
        if (type == QLatin1String("image")) {
            media.insert(QStringLiteral("file"), pictures().at((i / 8) % pictures().size()));
        } else if (type == QLatin1String("video")) {
            media.insert(QStringLiteral("file"), QStringLiteral("https://h.invalid/v%1.mp4").arg(i));
            media.insert(QStringLiteral("thumb_file"), pictures().at((i / 8 + 100) % pictures().size()));
            media.insert(QStringLiteral("time"), i % 200);
        } else if (type == QLatin1String("file")) {
            media.insert(QStringLiteral("file"), QStringLiteral("https://h.invalid/report%1.pdf").arg(i));
            media.insert(QStringLiteral("name"), QStringLiteral("report %1.pdf").arg(i));
            media.insert(QStringLiteral("size"), QStringLiteral("5.0MB"));
        }
        const QString content = type == QLatin1String("tip")
                                    ? QStringLiteral(R"({"text":"%name% joined","params":{"name":"Bea"}})")
                                : !media.isEmpty()
                                    ? QString::fromUtf8(QJsonDocument(media).toJson(QJsonDocument::Compact))
                                    : QStringLiteral("message %1 with a link www.example.com and @tag").arg(i);
        const QString time =
            QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(qint64(i) * 97).toString("yyyy-MM-dd HH:mm:ss");
        values.append({peer + QLatin1Char('-') + QString::number(i), peer, QString(), own ? QString() : peer, type,
                       content, own ? QStringLiteral("send") : QStringLiteral("receive"), own ? 1 : 3, time, time});
    }
    run(ImDb::insertRows(QStringLiteral("INSERT INTO message_list (uuid, user_id, group_id, send_user_id, msg_type, "
                                        "content, action, status, time, created_at) VALUES (?,?,?,?,?,?,?,?,?,?)"),
                         values));
}

// Rows that show the 200 pictures among files, voice notes and videos.
void storeMedia(const QString &peer, int n)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir().mkpath(cache + QStringLiteral("/Voice"));
    const QStringList &pictures = ::pictures();
    const QString voice = cache + QStringLiteral("/Voice/bench.mp3");
    QFile(voice).open(QIODevice::WriteOnly);
    static const char *types[] = {"image", "file", "sound", "image", "text", "video"};
    QList<QVariantList> values;
    int picture = 0;
    for (int i = 0; i < n; ++i) {
        const QString type = QString::fromLatin1(types[i % 6]);
        const bool own = i % 3 == 0;
        QJsonObject content;
        if (type == QLatin1String("image")) {
            content.insert(QStringLiteral("file"), pictures.at(picture++ % pictures.size()));
        } else if (type == QLatin1String("video")) {
            content.insert(QStringLiteral("file"), QStringLiteral("https://h.invalid/v%1.mp4").arg(i));
            content.insert(QStringLiteral("thumb_file"), pictures.at((i * 7) % pictures.size()));
            content.insert(QStringLiteral("time"), i % 200);
        } else if (type == QLatin1String("file")) {
            content.insert(QStringLiteral("file"), QStringLiteral("https://h.invalid/report%1.pdf").arg(i));
            content.insert(QStringLiteral("name"), QStringLiteral("report %1.pdf").arg(i));
            content.insert(QStringLiteral("size"), QStringLiteral("5.0MB"));
        } else if (type == QLatin1String("sound")) {
            content.insert(QStringLiteral("file"), voice);
            content.insert(QStringLiteral("time"), 3 + i % 50);
        }
        const QString data = type == QLatin1String("text")
                                 ? QStringLiteral("message %1").arg(i)
                                 : QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
        const QString time =
            QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(qint64(i) * 97).toString("yyyy-MM-dd HH:mm:ss");
        values.append({peer + QLatin1Char('-') + QString::number(i), peer, QString(), own ? QString() : peer, type,
                       data, own ? QStringLiteral("send") : QStringLiteral("receive"), 3, time, time});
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
    viewtest::registerChatViewTypes();
    WidgetNotify::getInstance()->setInterval(std::chrono::milliseconds(0));
    ImDb::setUserIdSource([] { return QVariant(QStringLiteral("bench_chatview")); });
    run(ImDb::remove());
    run(ImDb::open());
    store(QStringLiteral("big"), 100000, false);
    store(QStringLiteral("mixed"), 2000, true);
    storeMedia(QStringLiteral("media"), 2000);
    Global::instance()->setUserInfo(UserInfo::fromJson({{"username", "ann"}, {"name", "Ann"}, {"id", "1"}}));
    Global::instance()->setAppStatus(Global::Normal);
    AppRouter::setUp();
    Shell::registerPages();
    Conversations::install();
    ChatLogic::hooks().fetchDetails = false;
    AppRouter::pushInitialRoute();
    engine = new QQmlApplicationEngine;
    engine->addImportPath(QStringLiteral("qrc:/"));
    window = viewtest::loadRootView(engine);
    if (!window)
        return false;
    window->resize(1000, 700);
    return viewtest::showWindow(window)
           && QTest::qWaitFor([] { return AppRouter::innerNavigator() != nullptr; }, 10000);
}

// Waits in the event loop until pred holds. QTest::qWaitFor sleeps 10 ms between passes,
// which would add up to 10 ms to every worker reply and frame the measures wait on.
bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    if (pred())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return pred();
}

QQuickItem *openChat(const QString &peer)
{
    AppRouter::toChat({{"user_id", peer}, {"group_id", ""}, {"title", "Peer " + peer}});
    QQuickItem *list = nullptr;
    waitUntil(
        [&] {
            list = viewtest::firstNamed(window->contentItem(), QStringLiteral("messageList"));
            return list && list->property("chatKey").toString() == QLatin1Char('_') + peer
                   && list->property("count").toInt() >= 40;
        },
        20000);
    return list;
}

void waitFrame()
{
    bool swapped = false;
    // The signal comes from the render thread: queued to this local receiver, a call still
    // queued when it goes is dropped with it instead of reaching a finished frame.
    QObject receiver;
    QObject::connect(window, &QQuickWindow::frameSwapped, &receiver, [&swapped] { swapped = true; });
    window->update();
    waitUntil([&swapped] { return swapped; }, 5000);
}

// One scroll's spread of frame intervals and the CPU time a frame, of the UI thread and of
// the whole process (render thread, rasteriser threads, image decoding).
struct Scroll
{
    qsizetype frames = 0;
    double p50 = -1, p90 = -1, p95 = -1, p99 = -1, cpuMs = -1, processCpuMs = -1;
    // Pixels moved a frame: the step, unless the scroll lost some of it.
    double pxPerFrame = -1;
    // The CPU time a frame split by thread: UI, render thread, rasteriser workers, others.
    ThreadCpu split;
};

// Frame intervals while the flickable moves from its newest end to its oldest, a step a
// frame, for at most 1,500 frames.
Scroll scroll(QQuickItem *flick, bool bottomToTop)
{
    QList<qint64> intervals;
    QElapsedTimer clock;
    qint64 last = -1;
    bool done = false;
    const qreal step = 60;
    QObject receiver; // see waitFrame
    QObject::connect(window, &QQuickWindow::frameSwapped, &receiver, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            intervals << now - last;
        last = now;
        const qreal y = flick->property("contentY").toReal();
        const qreal origin = flick->property("originY").toReal();
        const qreal top = origin;
        const qreal bottom = origin + flick->property("contentHeight").toReal() - flick->height();
        const qreal next = bottomToTop ? y - step : y + step;
        if ((bottomToTop && next <= top) || (!bottomToTop && next >= bottom) || intervals.size() >= 1500) {
            done = true;
            return;
        }
        flick->setProperty("contentY", next);
    });
    clock.start();
    const double cpuBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double processBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const ThreadCpu splitBefore = threadCpuSeconds();
    const qreal startY = flick->property("contentY").toReal();
    window->update();
    waitUntil([&done] { return done; }, 180000);
    Scroll out;
    out.frames = intervals.size();
    if (intervals.isEmpty())
        return out;
    out.pxPerFrame = std::abs(flick->property("contentY").toReal() - startY) / double(intervals.size());
    out.cpuMs = (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuBefore) * 1e3 / double(intervals.size());
    out.processCpuMs = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore) * 1e3 / double(intervals.size());
    const ThreadCpu splitAfter = threadCpuSeconds();
    const double perFrame = 1e3 / double(intervals.size());
    out.split = {(splitAfter.ui - splitBefore.ui) * perFrame, (splitAfter.render - splitBefore.render) * perFrame,
                 (splitAfter.raster - splitBefore.raster) * perFrame, (splitAfter.other - splitBefore.other) * perFrame};
    std::sort(intervals.begin(), intervals.end());
    const auto at = [&intervals](double q) {
        return double(intervals.at(qsizetype(double(intervals.size() - 1) * q))) / 1e6;
    };
    out.p50 = at(0.5);
    out.p90 = at(0.9);
    out.p95 = at(0.95);
    out.p99 = at(0.99);
    return out;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

// The spread beside the p95: a steady cost moves the median too, a spike only the tail.
// And the UI thread's CPU time a frame, which moves much less with the machine's load.
void print(const char *what, int round, const Scroll &s)
{
    std::fprintf(stderr,
                 "round %d %-5s %5lld frames, p50 %5.1f ms, p90 %5.1f ms, p95 %5.1f ms, p99 %5.1f ms; "
                 "CPU a frame: UI thread %.2f ms, all threads %.2f ms (render thread %.2f, rasteriser %.2f, "
                 "others %.2f); %.1f px a frame\n",
                 round, what, static_cast<long long>(s.frames), s.p50, s.p90, s.p95, s.p99, s.cpuMs, s.processCpuMs,
                 s.split.render, s.split.raster, s.split.other, s.pxPerFrame);
}

// The bare list alone in the window, or drawn over the live app.
enum class Bare { Alone, OverTheApp };
Scroll bareScroll(Bare where);

// The bare list's p95 moves by a third between two scrolls of one process, so one bare
// scroll is a noisy baseline: rounds of a bare scroll and a chat scroll alternate, and the
// medians of their p95s are compared. Three rounds still left the ratio of one build
// between 1.16 and 1.36 from run to run; five (KAVREL_BENCH_ROUNDS sets another number).
int rounds()
{
    const int n = qEnvironmentVariableIntValue("KAVREL_BENCH_ROUNDS");
    return n > 0 ? n : 5;
}

Compared alternate(QQuickItem *list, const char *name)
{
    QList<double> chat, alone, over, chatCpu, aloneCpu;
    for (int r = 1; r <= rounds(); ++r) {
        const Scroll b = bareScroll(Bare::Alone);
        print("alone", r, b);
        const Scroll o = bareScroll(Bare::OverTheApp);
        print("over", r, o);
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        // Pictures of the newest rows decode before the scroll starts, as in the first round.
        QTest::qWait(500);
        waitFrame();
        const Scroll c = scroll(list, true);
        print(name, r, c);
        alone << b.p95;
        over << o.p95;
        chat << c.p95;
        aloneCpu << b.processCpuMs;
        chatCpu << c.processCpuMs;
    }
    Compared out{median(chat), median(alone), median(over), median(chatCpu), median(aloneCpu)};
    std::fprintf(stderr,
                 "%s: median p95 %.1f ms against the bare list alone %.1f ms (ratio %.2f) and over the app %.1f ms; "
                 "median CPU a frame (all threads) %.2f ms against %.2f ms\n",
                 name, out.p95, out.aloneP95, out.p95 / out.aloneP95, out.overP95, out.cpuMs, out.aloneCpuMs);
    return out;
}


// Whether the list holds the first page and its made rows cover the whole area the page
// gives it, from the newest row at the bottom edge to the top edge (a short chat's list is
// only as tall as its rows). Read on the render thread while the UI thread waits in the
// scene graph's sync, so it tells what the frame being taken shows.
bool pageCovered(QQuickItem *list)
{
    if (list->property("count").toInt() < 40 || !list->parentItem()
        || list->height() < list->parentItem()->height() - 0.5)
        return false;
    auto *content = list->property("contentItem").value<QQuickItem *>();
    if (!content)
        return false;
    const qreal top = list->property("contentY").toReal();
    const qreal bottom = top + list->height() - list->property("bottomMargin").toReal();
    qreal first = bottom, last = top;
    for (QQuickItem *row : content->childItems()) {
        if (row->objectName() != QLatin1String("messageItem") || !row->isVisible() || row->height() <= 0)
            continue;
        first = std::min(first, row->y());
        last = std::max(last, row->y() + row->height());
    }
    return first <= top + 0.5 && last >= bottom - 0.5;
}

// From the route to the chat until a frame that shows its first page full is on screen:
// the first frame whose sync found the rows covering the view, once it is swapped.
void BM_OpenLargeChat(benchmark::State &state)
{
    if (!setUp()) {
        state.SkipWithError("no window");
        return;
    }
    for (auto _ : state) {
        waitFrame();
        // The set-up built and dropped lists of 100,000 rows; the heap it freed is handed
        // back first, or it would sit in the home figure and hide as much of the chat's.
        malloc_trim(0);
        results.homeMb = residentMb();
        // Static: a call the render thread is making as the wait ends still finds them.
        static std::atomic<QQuickItem *> list;
        static std::atomic<bool> taken, shown;
        static std::atomic<qint64> shownAt;
        static QElapsedTimer t;
        list = nullptr;
        taken = false;
        shown = false;
        shownAt = -1;
        QObject receiver;
        QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, &receiver,
            [&] {
                QQuickItem *l = list.load();
                if (l && !taken.load() && pageCovered(l))
                    taken.store(true);
            },
            Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, &receiver,
            [&] {
                if (taken.load() && !shown.load()) {
                    shownAt.store(t.nsecsElapsed());
                    shown.store(true);
                }
            },
            Qt::DirectConnection);
        const QString key = QStringLiteral("_big");
        timespec a{};
        clock_gettime(CLOCK_MONOTONIC, &a);
        t.start();
        AppRouter::toChat({{"user_id", "big"}, {"group_id", ""}, {"title", "Peer big"}});
        waitUntil(
            [&] {
                if (!list.load()) {
                    QQuickItem *l = viewtest::firstNamed(window->contentItem(), QStringLiteral("messageList"));
                    if (l && l->property("chatKey").toString() == key)
                        list.store(l);
                }
                return shown.load();
            },
            20000);
        // The time of the swap, not of this thread's next look at it.
        results.openRan = true;
        results.openMs = shown.load() ? double(shownAt.load()) / 1e6 : -1;
        // For lining up a profile (perf record -k CLOCK_MONOTONIC) with the open.
        std::fprintf(stderr, "OPEN %ld.%09ld +%.3f ms\n", a.tv_sec, a.tv_nsec, results.openMs);
        QObject::disconnect(window, nullptr, &receiver, nullptr);
        QTest::qWait(500);
        results.chatMb = residentMb();
        if (!shown.load()) {
            state.SkipWithError("the chat did not open");
            return;
        }
        state.SetIterationTime(results.openMs / 1000);
    }
}

// Every row of the 2,000 loaded first (50 pages), then the view at its start.
void loadEveryRow(QQuickItem *list)
{
    QTest::qWaitFor(
        [list] {
            if (list->property("count").toInt() >= 2000)
                return true;
            QMetaObject::invokeMethod(list, "loadOlder");
            return false;
        },
        60000);
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    waitFrame();
}

// With KAVREL_BENCH_SHOTS set to a folder, pictures of the rows at a few places, to compare
// what a change to the rows draws.
void saveShots(QQuickItem *list, const QString &name)
{
    const QString folder = qEnvironmentVariable("KAVREL_BENCH_SHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    const qreal origin = list->property("originY").toReal();
    for (int k = 0; k < 4; ++k) {
        list->setProperty("contentY", origin + k * 2345.0);
        QTest::qWait(1500);
        waitFrame();
        window->grabWindow().save(QStringLiteral("%1/%2-%3.png").arg(folder, name).arg(k));
    }
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    waitFrame();
}

// Where a chat frame's time goes in the window. The chat is scrolled once as it is; with
// KAVREL_BENCH_PROBE set, then with the parts of the window outside the list hidden, a
// level of the item tree at a time from the top (the list's ancestors stay, so their own
// backgrounds still draw); with KAVREL_BENCH_PROBE_ROWS (object names, comma-separated),
// then without the rows' parts of each name; with KAVREL_BENCH_PROBE_LAYERED, with the
// parts of the names given drawn through layers.
void probe(QQuickItem *list)
{
    const bool levels = qEnvironmentVariableIsSet("KAVREL_BENCH_PROBE");
    if (!levels && !qEnvironmentVariableIsSet("KAVREL_BENCH_PROBE_ROWS") && !qEnvironmentVariableIsSet("KAVREL_BENCH_LAYERS")
        && !qEnvironmentVariableIsSet("KAVREL_BENCH_PROBE_PARTS") && !qEnvironmentVariableIsSet("KAVREL_BENCH_PROBE_LAYERED"))
        return;
    QList<QQuickItem *> chain;
    for (QQuickItem *i = list; i; i = i->parentItem())
        chain.prepend(i);
    const auto describe = [](QQuickItem *item) {
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return QStringLiteral("%1 \"%2\" %3x%4+%5+%6 z %7")
            .arg(QString::fromLatin1(item->metaObject()->className()), item->objectName())
            .arg(r.width())
            .arg(r.height())
            .arg(r.x())
            .arg(r.y())
            .arg(item->z());
    };
    const auto measure = [list](const char *what) {
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        QTest::qWait(300);
        waitFrame();
        const Scroll s = scroll(list, true);
        std::fprintf(stderr,
                     "probe %-40s p95 %5.1f ms, p50 %5.1f ms, CPU a frame %.2f ms (UI thread %.2f, render thread %.2f, "
                     "rasteriser %.2f)\n",
                     what, s.p95, s.p50, s.processCpuMs, s.cpuMs, s.split.render, s.split.raster);
    };
    // KAVREL_BENCH_LAYERS: the drawn items of the window of 5,000 px or more (or of the
    // area it gives, e.g. 100), in tree order, for finding layers a frame fills once more
    // (a software rasteriser fills every one of them again at every frame).
    if (qEnvironmentVariableIsSet("KAVREL_BENCH_LAYERS")) {
        // A number given sets the smallest area listed.
        const int given = qEnvironmentVariableIntValue("KAVREL_BENCH_LAYERS");
        const double minArea = given > 1 ? given : 5000;
        std::function<void(QQuickItem *, int)> dump = [&](QQuickItem *item, int depth) {
            if (!item->isVisible() || item->opacity() <= 0)
                return;
            const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            if ((item->flags() & QQuickItem::ItemHasContents) && r.width() * r.height() >= minArea)
                std::fprintf(stderr, "layer %*s%s \"%s\" %.0fx%.0f+%.0f+%.0f colour %s\n", depth, "",
                             item->metaObject()->className(), qPrintable(item->objectName()), r.width(), r.height(),
                             r.x(), r.y(), qPrintable(item->property("color").toString()));
            for (QQuickItem *child : item->childItems())
                dump(child, depth + 1);
        };
        dump(window->contentItem(), 0);
    }
    measure("as it is");
    QList<QQuickItem *> hidden;
    for (qsizetype level = 0; levels && level + 1 < chain.size(); ++level) {
        const qsizetype before = hidden.size();
        for (QQuickItem *sibling : chain.at(level)->childItems()) {
            if (sibling == chain.at(level + 1) || !sibling->isVisible())
                continue;
            std::fprintf(stderr, "probe level %lld hides %s\n", static_cast<long long>(level),
                         qPrintable(describe(sibling)));
            sibling->setVisible(false);
            hidden << sibling;
        }
        std::fprintf(stderr, "probe level %lld keeps %s\n", static_cast<long long>(level),
                     qPrintable(describe(chain.at(level + 1))));
        if (hidden.size() > before)
            measure(qPrintable(QStringLiteral("outside hidden to level %1").arg(level)));
    }
    for (QQuickItem *item : std::as_const(hidden))
        item->setVisible(true);
    // Then without each part of the window outside the list of the names given
    // (KAVREL_BENCH_PROBE_PARTS, object names, comma-separated), one at a time.
    const QStringList outside = qEnvironmentVariable("KAVREL_BENCH_PROBE_PARTS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &name : outside) {
        const QList<QQuickItem *> items = viewtest::named(window->contentItem(), name);
        for (QQuickItem *item : items)
            item->setVisible(false);
        measure(qPrintable(QStringLiteral("without \"%1\" (%2)").arg(name).arg(items.size())));
        for (QQuickItem *item : items)
            item->setVisible(true);
    }
    // Then with the parts of the names given (KAVREL_BENCH_PROBE_LAYERED, comma-separated)
    // each drawn once into a layer, which every frame then samples, all at once; rows'
    // parts of those names are layered as rows come into view.
    const QStringList layered = qEnvironmentVariable("KAVREL_BENCH_PROBE_LAYERED").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (!layered.isEmpty()) {
        QList<QPointer<QQuickItem>> on;
        const auto layer = [&on](const QList<QQuickItem *> &items) {
            for (QQuickItem *item : items) {
                if (!QQmlProperty::read(item, QStringLiteral("layer.enabled")).toBool()) {
                    QQmlProperty::write(item, QStringLiteral("layer.enabled"), true);
                    on << item;
                }
            }
        };
        for (const QString &name : layered)
            layer(viewtest::named(window->contentItem(), name));
        QObject receiver;
        QObject::connect(window, &QQuickWindow::afterAnimating, &receiver, [&] {
            for (const QString &name : layered)
                layer(viewtest::named(list, name));
        });
        measure(qPrintable(QStringLiteral("%1 layered").arg(layered.join(QLatin1Char(',')))));
        QObject::disconnect(window, nullptr, &receiver, nullptr);
        std::fprintf(stderr, "probe layered %lld items\n", static_cast<long long>(on.size()));
        for (const QPointer<QQuickItem> &item : std::as_const(on))
            if (item)
                QQmlProperty::write(item, QStringLiteral("layer.enabled"), false);
    }
    // Then the rows' parts of each name given, hidden as rows come into view.
    const QStringList parts = qEnvironmentVariable("KAVREL_BENCH_PROBE_ROWS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &name : parts) {
        QList<QPointer<QQuickItem>> off;
        QObject receiver;
        QObject::connect(window, &QQuickWindow::afterAnimating, &receiver, [&] {
            for (QQuickItem *item : viewtest::named(list, name)) {
                item->setVisible(false);
                off << item;
            }
        });
        measure(qPrintable(QStringLiteral("rows without \"%1\"").arg(name)));
        QObject::disconnect(window, nullptr, &receiver, nullptr);
        for (const QPointer<QQuickItem> &item : std::as_const(off))
            if (item)
                item->setVisible(true);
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
        loadEveryRow(list);
        saveShots(list, QStringLiteral("mixed"));
        probe(list);
        results.chat = alternate(list, "mixed");
        state.SetIterationTime(results.chat.p95 / 1000);
    }
}

void BM_ScrollMediaRows(benchmark::State &state)
{
    if (!setUp()) {
        state.SkipWithError("no window");
        return;
    }
    for (auto _ : state) {
        QQuickItem *list = openChat(QStringLiteral("media"));
        if (!list) {
            state.SkipWithError("the chat did not open");
            return;
        }
        loadEveryRow(list);
        results.media = alternate(list, "media");
        // Pictures still decoding land first; then the figure once the memory has settled.
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        QTest::qWait(1000);
        waitFrame();
        results.mediaMb = residentMb();
        state.SetIterationTime(results.media.p95 / 1000);
    }
}

} // namespace

namespace {

// The baseline in the same window: a bare list of 2,000 plain rows, the size of the window.
// Alone, the app's items are hidden while it scrolls, so nothing of the app is drawn.
Scroll bareScroll(Bare where)
{
    QQmlComponent component(engine);
    component.setData(R"(
            import QtQuick
            ListView {
                model: 2000
                delegate: Text { required property int index; text: "row " + index; height: 40; width: 400 }
            }
        )",
                      QUrl());
    auto *bare = qobject_cast<QQuickItem *>(component.create());
    QList<QQuickItem *> hidden;
    if (where == Bare::Alone) {
        for (QQuickItem *item : window->contentItem()->childItems()) {
            if (item->isVisible()) {
                item->setVisible(false);
                hidden << item;
            }
        }
    }
    bare->setParentItem(window->contentItem());
    bare->setZ(10000);
    bare->setSize(window->size());
    waitFrame();
    const Scroll s = scroll(bare, false);
    delete bare;
    for (QQuickItem *item : std::as_const(hidden))
        item->setVisible(true);
    return s;
}

} // namespace

BENCHMARK(BM_OpenLargeChat)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollMixedRows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollMediaRows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The scrolls ask for their next frame as soon as one is on screen. The platform holds
    // each update request for 5 ms before the window sees it: timed frame by frame, each
    // frame then began about 6 ms after the swap before it, an idle wait in series with the
    // frames of both lists, during which the UI thread could not prepare the next frame
    // while the rasteriser drew the last. A frame-time measure asks for frames at once.
    // QT_QPA_UPDATE_IDLE_TIME=5 measures with the platform's wait (the open figure then
    // also holds the waits of its frames).
    if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n");
    bool failed = false;
    if (results.openRan && results.openMs >= 0) {
        std::printf("open 100,000-message chat to first drawn page: %7.1f ms   goal: <= 100 ms -> %s\n", results.openMs,
                    results.openMs <= 100 ? "met" : "NOT met");
    } else if (results.openRan) {
        std::printf("open 100,000-message chat to first drawn page: never drawn in 20 s   goal: <= 100 ms -> NOT met\n");
        failed = true;
    }
    const auto scrollLines = [&failed](const char *rows, const Compared &c, double p95Goal, double cpuGoal) {
        if (c.p95 < 0 || c.aloneP95 <= 0)
            return;
        std::printf("scroll 2,000 %s rows, p95 frame interval: %7.1f ms (bare list alone %.1f ms, ratio %.2f)   "
                    "goal: <= %.1fx -> %s\n",
                    rows, c.p95, c.aloneP95, c.p95 / c.aloneP95, p95Goal,
                    c.p95 <= p95Goal * c.aloneP95 ? "met" : "NOT met");
        if (cpuGoal > 0 && c.cpuMs >= 0 && c.aloneCpuMs > 0)
            std::printf("scroll 2,000 %s rows, CPU a frame (all threads): %6.2f ms (bare list alone %.2f ms, ratio %.2f)   "
                        "goal: <= %.1fx -> %s\n",
                        rows, c.cpuMs, c.aloneCpuMs, c.cpuMs / c.aloneCpuMs, cpuGoal,
                        c.cpuMs <= cpuGoal * c.aloneCpuMs ? "met" : "NOT met");
        // The earlier baseline, kept to compare with older runs: the bare list drawn over the
        // live app, so every one of its frames also draws the app beneath.
        if (c.overP95 > 0)
            std::printf("scroll 2,000 %s rows vs rows over the app, p95: %7.1f ms (rows over the app %.1f ms, ratio %.2f)   "
                        "goal: <= 1.2x -> %s\n",
                        rows, c.p95, c.overP95, c.p95 / c.overP95, c.p95 <= 1.2 * c.overP95 ? "met" : "NOT met");
    };
    scrollLines("mixed", results.chat, 2.0, 2.0);
    if (results.homeMb >= 0 && results.chatMb >= 0)
        std::printf(
            "resident memory, 100,000-message chat open vs home frame: +%.1f MB (home %.1f MB after trim, chat %.1f MB)   goal: <= 40 MB -> %s\n",
            results.chatMb - results.homeMb, results.homeMb, results.chatMb,
            results.chatMb - results.homeMb <= 40 ? "met" : "NOT met");
    scrollLines("image/file/voice/video", results.media, 1.2, 0);
    if (results.homeMb >= 0 && results.mediaMb >= 0)
        std::printf(
            "resident memory, 200 distinct images scrolled through vs home frame: +%.1f MB (home %.1f MB after trim, after %.1f MB)   goal: <= 80 MB -> %s\n",
            results.mediaMb - results.homeMb, results.homeMb, results.mediaMb,
            results.mediaMb - results.homeMb <= 80 ? "met" : "NOT met");
    delete engine;
    return failed ? 1 : 0;
}
