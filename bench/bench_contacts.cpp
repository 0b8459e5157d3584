// The contact list of the contacts tab with 5,000 friends, half with Chinese names (many
// distinct characters) and half with Latin ones:
// - building the grouped list from scratch, with the pinyin readings first read from ICU
//   (cold, once per process) and then cached (warm);
// - one friend's remark changing, which must touch exactly one row.
// Each figure is printed with its goal beside it.

#include "contacts/ContactListModel_p.h"
#include "contacts/Pinyin_p.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

QList<Contact> friends(int n)
{
    static const QString surnames = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曾单");
    static const QStringList latin = {QStringLiteral("Adam"), QStringLiteral("bella"), QStringLiteral("Chris"),
                                      QStringLiteral("dora"), QStringLiteral("Evan"),  QStringLiteral("Zoe"),
                                      QStringLiteral("Mia"),  QStringLiteral("noah"),  QStringLiteral("Liam")};
    QList<Contact> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        QString name;
        if (i % 2 == 0) {
            // Given names from the first 600 characters of the CJK block.
            name = surnames.at((i / 2) % surnames.size());
            name += QChar(0x4E00 + (i * 7) % 600);
            name += QChar(0x4E00 + (i * 13 + 5) % 600);
        } else {
            name = latin.at((i / 2) % latin.size()) + QLatin1Char(' ') + QString::number(i);
        }
        Contact c;
        c.userId = QString::number(i + 1);
        c.name = name;
        out.append(c);
    }
    return out;
}

double g_coldMs = 0;

void BM_BuildGroupedList(benchmark::State &state)
{
    const QList<Contact> list = friends(5000);
    for (auto _ : state) {
        ContactListModel model(nullptr);
        model.setContacts(list);
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["ms"] = benchmark::Counter(state.iterations(),
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildGroupedList)->Unit(benchmark::kMillisecond);

int g_rowsTouched = -1;

void BM_OneFriendChanges(benchmark::State &state)
{
    QList<Contact> list = friends(5000);
    ContactListModel model(nullptr);
    model.setContacts(list);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    int flip = 0;
    for (auto _ : state) {
        // A remark that moves the friend between sections, and back.
        list[2500].name = (++flip % 2) ? QStringLiteral("Aaron") : QStringLiteral("曾小明");
        model.setContacts(list);
    }
    // Each change reports one row: one dataChanged, after one move.
    const qint64 n = state.iterations();
    g_rowsTouched = (changed.size() == n && moved.size() == n && inserted.isEmpty() && removed.isEmpty()
                     && reset.isEmpty())
                        ? 1
                        : -1;
    state.counters["us"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OneFriendChanges)->Unit(benchmark::kMicrosecond);

class Summary : public benchmark::ConsoleReporter
{
public:
    double build = 0, change = 0;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.benchmark_name().find("BM_BuildGroupedList") == 0)
                build = r.GetAdjustedRealTime();
            if (r.benchmark_name().find("BM_OneFriendChanges") == 0)
                change = r.GetAdjustedRealTime();
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    double createMs = 0;
    {
        // ICU builds its transliterator once per process, on first use.
        QElapsedTimer t;
        t.start();
        Pinyin::syllable(U'\u4E00', true);
        createMs = t.nsecsElapsed() / 1e6;
    }
    {
        // The first build of the process reads every character's pinyin from ICU.
        const QList<Contact> list = friends(5000);
        QElapsedTimer t;
        t.start();
        ContactListModel model(nullptr);
        model.setContacts(list);
        g_coldMs = t.nsecsElapsed() / 1e6;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Summary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\ntransliterator created once per process:                %8.2f ms   (no goal; on first use)\n",
                createMs);
    std::printf("grouped list of 5,000 (first build, readings from ICU): %8.2f ms   goal: < 50 ms -> %s\n", g_coldMs,
                g_coldMs < 50 ? "met" : "NOT met");
    std::printf("grouped list of 5,000 (readings cached):                %8.2f ms   goal: < 50 ms -> %s\n",
                reporter.build, reporter.build < 50 ? "met" : "NOT met");
    std::printf(
        "one friend's change:                                    %8.1f us, rows touched: %s   goal: one row -> %s\n",
        reporter.change, g_rowsTouched == 1 ? "1" : "more", g_rowsTouched == 1 ? "met" : "NOT met");
    return 0;
}
