// The message engine's hot paths with 2048-bit user keys:
// - receiving: a sealed "chat" frame opened (two RSA decryptions, AES, JSON), handled,
//   stored, acknowledged (sealed, outbox) and shown in the open chat's list model,
//   sustained over thousands of frames, against the raw rate of two RSA decryptions;
// - one catch-up batch of 10,000 messages opened and stored;
// - sending: a text message created, stored, sealed and written.
// Each figure is printed with its limit beside it.

#include "ChatLogic.h"
#include "Envelope.h"
#include "Global.h"
#include "ImDb.h"
#include "ImMessageAction.h"
#include "LocalStorage.h"
#include "SocketMessage.h"
#include "VymEncrypt.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QUuid>

#include <QCoroTask>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

const QString kPeer = QStringLiteral("2");

struct Keys
{
    VymEncrypt::KeyPair pair = VymEncrypt::generateKeyPair(2048);
    EVP_PKEY *parsed = nullptr;
    QByteArray keyBlock, ivBlock;

    Keys()
    {
        BIO *bio = BIO_new_mem_buf(pair.privatePem.constData(), int(pair.privatePem.size()));
        parsed = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        keyBlock = VymEncrypt::rsaEncrypt(pair.publicPem, VymEncrypt::generateRandomString(32).toLatin1());
        ivBlock = VymEncrypt::rsaEncrypt(pair.publicPem, VymEncrypt::generateRandomString(16).toLatin1());
    }
};

Keys &keys()
{
    static Keys k;
    return k;
}

template<typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void run(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

// A signed-in user with an empty database and one open chat.
void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QStandardPaths::setTestModeEnabled(true);
    QLoggingCategory::setFilterRules(QStringLiteral("kavrel.*.info=false\nkavrel.*.debug=false"));
    const Keys &k = keys();
    LocalStorage::save(QStringLiteral("token"), QStringLiteral("bench-token"));
    LocalStorage::save(QStringLiteral("public_pem"), QString::fromLatin1(k.pair.publicPem));
    LocalStorage::save(QStringLiteral("private_pem"), QString::fromLatin1(k.pair.privatePem));
    Global::instance()->setUserInfo({{QStringLiteral("id"), QStringLiteral("bench")}, {QStringLiteral("username"), QStringLiteral("bench")}});
    run(ImDb::remove());
    run(ImDb::open());
    // The journal setting proposed for ImDb (write-ahead log, no flush per commit), to
    // compare against the current one; the output says which one ran.
    if (qEnvironmentVariableIsSet("KAVREL_BENCH_WAL")) {
        run(ImDb::query(QStringLiteral("PRAGMA journal_mode = WAL")));
        run(ImDb::query(QStringLiteral("PRAGMA synchronous = NORMAL")));
    }
    ChatLogic::hooks().fetchDetails = false;
    ChatLogic::init(QStringLiteral("page"), {{QStringLiteral("user_id"), kPeer}});
}

// Each frame its own time, one second after the last: the conversation row's update then
// really writes, as it does for real traffic.
QString nextTime()
{
    static QDateTime t(QDate(2024, 5, 1), QTime(12, 0));
    t = t.addSecs(1);
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QJsonObject incoming(const QString &uuid, const QString &peer, const QString &time = nextTime())
{
    return {{QStringLiteral("uuid"), uuid},
            {QStringLiteral("user_id"), peer},
            {QStringLiteral("group_id"), QString()},
            {QStringLiteral("send_user_id"), peer},
            {QStringLiteral("quote_id"), QString()},
            {QStringLiteral("type"), QStringLiteral("text")},
            {QStringLiteral("data"), QString::fromUtf8("明天下午三点开会，别忘了带上周的报告 👍")},
            {QStringLiteral("time"), time},
            {QStringLiteral("user"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Lina")},
                                                 {QStringLiteral("avatar"), QStringLiteral("https://example.invalid/a.png")}}},
            {QStringLiteral("remind"), false},
            {QStringLiteral("unread"), true},
            {QStringLiteral("show_nick"), false}};
}

// A frame as the service sends it: the sealed envelope text.
QString sealedFrame(const QString &uuid)
{
    const QString time = nextTime();
    const QJsonObject inner{{QStringLiteral("flag"), QStringLiteral("chat")},
                            {QStringLiteral("data"), incoming(uuid, kPeer, time)},
                            {QStringLiteral("time"), time}};
    const QJsonObject envelope = Envelope::seal(QJsonDocument(inner).toJson(QJsonDocument::Compact), keys().pair.publicPem);
    return QString::fromUtf8(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
}

// What the push channel does with a text: open it and hand the "chat" data on.
QVariantMap openFrame(const QString &text)
{
    const QJsonObject outer = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString key = VymEncrypt::privateDecode(outer.value(QStringLiteral("key")).toString());
    const QString iv = VymEncrypt::privateDecode(outer.value(QStringLiteral("iv")).toString());
    const QString inner = VymEncrypt::aesDecode(outer.value(QStringLiteral("encrypted")).toString(), iv, key);
    return SocketMessage::fromJson(QJsonDocument::fromJson(inner.toUtf8()).object()).dataMap();
}

int g_handled = 0;

QCoro::Task<> handle(QVariantMap data)
{
    co_await ImMessageAction::update(std::move(data));
    ++g_handled;
}

void setRate(benchmark::State &state, double items)
{
    state.counters["rate"] = benchmark::Counter(items, benchmark::Counter::kIsRate);
}

// The raw limit: the two private decryptions every frame needs, with a parsed key.
void BM_RawTwoRsaDecrypts(benchmark::State &state)
{
    Keys &k = keys();
    unsigned char out[512];
    for (auto _ : state) {
        for (const QByteArray *block : {&k.keyBlock, &k.ivBlock}) {
            EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(k.parsed, nullptr);
            EVP_PKEY_decrypt_init(ctx);
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
            size_t outLen = sizeof out;
            if (EVP_PKEY_decrypt(ctx, out, &outLen, reinterpret_cast<const unsigned char *>(block->constData()),
                                 size_t(block->size())) <= 0)
                state.SkipWithError("decrypt failed");
            EVP_PKEY_CTX_free(ctx);
            benchmark::DoNotOptimize(out);
        }
    }
    setRate(state, double(state.iterations()));
}
BENCHMARK(BM_RawTwoRsaDecrypts)->UseRealTime();

// Sealed frames in, stored rows and list rows out, the event loop running between frames.
void BM_ReceivePath(benchmark::State &state)
{
    setUp();
    const int frames = int(state.range(0));
    MessageListModel *list = ChatLogic::getMessageList(QStringLiteral("_") + kPeer);
    qint64 total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QStringList texts;
        for (int i = 0; i < frames; ++i)
            texts << sealedFrame(QUuid::createUuid().toString(QUuid::WithoutBraces));
        const int expected = list->count() + frames;
        g_handled = 0;
        state.ResumeTiming();

        for (const QString &text : std::as_const(texts)) {
            handle(openFrame(text));
            QCoreApplication::processEvents();
        }
        while (g_handled < frames || list->count() < expected)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        total += frames;
    }
    setRate(state, double(total));
}
BENCHMARK(BM_ReceivePath)->Arg(2000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// One catch-up reply of 10,000 messages over 200 conversations: opened, then stored.
void BM_CatchUpBatch(benchmark::State &state)
{
    setUp();
    const int items = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QJsonArray batch;
        for (int i = 0; i < items; ++i)
            batch.append(incoming(QUuid::createUuid().toString(QUuid::WithoutBraces), QString::number(1000 + i % 200)));
        const QJsonObject reply = Envelope::seal(QJsonDocument(batch).toJson(QJsonDocument::Compact), keys().pair.publicPem);
        state.ResumeTiming();

        const QString key = VymEncrypt::privateDecode(reply.value(QStringLiteral("key")).toString());
        const QString iv = VymEncrypt::privateDecode(reply.value(QStringLiteral("iv")).toString());
        const QString inner = VymEncrypt::aesDecode(reply.value(QStringLiteral("encrypted")).toString(), iv, key);
        const QVariantList list = QJsonDocument::fromJson(inner.toUtf8()).array().toVariantList();
        if (!run(ImMessageAction::storeOfflineBatch(list)))
            state.SkipWithError("the batch was not stored");
    }
    state.counters["seconds"] = benchmark::Counter(double(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CatchUpBatch)->Arg(10000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Text messages created, stored, sealed and written (no socket: the frame is dropped
// after sealing, as the channel does while offline).
void BM_SendPath(benchmark::State &state)
{
    setUp();
    const int messages = int(state.range(0));
    const QVariantMap chat{{QStringLiteral("user_id"), kPeer}, {QStringLiteral("name"), QStringLiteral("Lina")}};
    qint64 total = 0;
    for (auto _ : state) {
        int done = 0;
        auto one = [&done](QVariantMap m, QVariantMap c) -> QCoro::Task<> {
            co_await ImMessageAction::send(std::move(m), std::move(c));
            ++done;
        };
        for (int i = 0; i < messages; ++i) {
            one({{QStringLiteral("type"), QStringLiteral("text")},
                 {QStringLiteral("data"), QStringLiteral("hello %1").arg(i)},
                 {QStringLiteral("action"), QStringLiteral("send")}},
                chat);
            QCoreApplication::processEvents();
        }
        while (done < messages)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        total += messages;
    }
    setRate(state, double(total));
}
BENCHMARK(BM_SendPath)->Arg(2000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, std::map<std::string, double>> counters;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            for (const auto &[name, counter] : r.counters)
                counters[r.benchmark_name()][name] = counter.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double value(const std::string &prefix, const char *counter) const
    {
        for (const auto &[name, values] : counters) {
            if (name.rfind(prefix, 0) == 0) {
                const auto it = values.find(counter);
                if (it != values.end())
                    return it->second;
            }
        }
        return -1;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double raw = reporter.value("BM_RawTwoRsaDecrypts", "rate");
    const double receive = reporter.value("BM_ReceivePath", "rate");
    const double catchUp = reporter.value("BM_CatchUpBatch", "seconds");
    const double send = reporter.value("BM_SendPath", "rate");
    std::printf("\ndatabase journal: %s\n", qEnvironmentVariableIsSet("KAVREL_BENCH_WAL")
                                                  ? "write-ahead log, synchronous=NORMAL (KAVREL_BENCH_WAL)"
                                                  : "as ImDb opens it");
    if (receive >= 0 && raw > 0) {
        const double limit = std::max(1000.0, raw / 2);
        std::printf("receive path:   %8.0f frames/s   limit: >= 1000/s and >= half the raw limit (raw %.0f/s, half %.0f/s) -> %s\n",
                    receive, raw, raw / 2, receive >= limit ? "met" : "NOT met");
    }
    if (catchUp >= 0)
        std::printf("catch-up batch: %8.3f s for 10,000 messages   limit: < 1 s -> %s\n", catchUp, catchUp < 1 ? "met" : "NOT met");
    if (send >= 0)
        std::printf("send path:      %8.0f messages/s   limit: >= 2000/s -> %s\n", send, send >= 2000 ? "met" : "NOT met");
    return 0;
}
