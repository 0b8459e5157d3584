// Opening an incoming push-channel frame against the bare RSA private decryption it is
// built on. Opening costs two RSA decryptions plus AES and JSON, so its rate can at
// best be half the raw rate; the summary prints how close it gets.

#include "crypto/Envelope.h"
#include "core/VymEncrypt.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// Measures how fast a sealed frame opens, with the parsed-key cache on and off, against a bare RSA
// decryption of a single block, and prints the comparison. Both benchmarks draw on one shared
// fixture, so they work with the same key pair. Each publishes a counter named "rate", which the
// reporter stores under the benchmark's name. Once the run has ended, main looks those names up as
// literal strings, so renaming a benchmark or changing its registration means changing main too.
struct Fixture
{
    Crypto::KeyPair pair;
    QJsonObject envelope;
    QByteArray rsaBlock; // one RSA block holding a 32-character key text
    EVP_PKEY *parsedPrivate = nullptr;

    Fixture()
    {
        // Has to come first: the envelope, the RSA block and the parsed key are all derived from
        // this pair.
        pair = Crypto::generateKeyPair(2048);
        // A typical incoming chat message frame.
        const QByteArray inner =
            QJsonDocument(
                QJsonObject{{"flag", "chat"},
                            {"time", "2024-05-01 12:00:00"},
                            {"data",
                             QJsonObject{{"uuid", "9f1c2a4e-7b3d-4c8e-a1f0-2d6b5e9c8a7f"},
                                         {"user_id", "10234"},
                                         {"group_id", ""},
                                         {"send_user_id", "10877"},
                                         {"quote_id", ""},
                                         {"type", "text"},
                                         {"data", QString::fromUtf8("明天下午三点开会，别忘了带上周的报告 👍")},
                                         {"time", "2024-05-01 12:00:00"},
                                         {"user", QJsonObject{{"name", "Lina"},
                                                              {"avatar", "https://example.invalid/a/10877.png"}}},
                                         {"group", QJsonObject{}},
                                         {"remind", false},
                                         {"unread", true},
                                         {"show_nick", false}}}})
                .toJson(QJsonDocument::Compact);
        envelope = Envelope::seal(inner, pair.publicPem, {{"token", QJsonValue::Null}, {"lang", "en"}});
        rsaBlock = Crypto::rsaEncrypt(pair.publicPem, VymEncrypt::generateRandomString(32).toLatin1());

        // The BIO reads the PEM bytes in place, so pair.privatePem must stay unchanged until the
        // BIO is freed; the parsed key does not depend on it afterwards.
        BIO *bio = BIO_new_mem_buf(pair.privatePem.constData(), int(pair.privatePem.size()));
        parsedPrivate = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
    }
    ~Fixture() { EVP_PKEY_free(parsedPrivate); }
};

// Built on the first call, which both benchmarks make before their timed loop, so key generation
// and sealing stay out of the rates.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

void setRate(benchmark::State &state)
{
    // kIsRate divides by the measured time, CPU time here as UseRealTime is not set: 3000
    // iterations in 2 s give 1500/s.
    state.counters["rate"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The primitive: one PKCS#1 v1.5 private decryption with an already parsed key.
void BM_RawRsaPrivateDecrypt(benchmark::State &state)
{
    Fixture &f = fixture();
    unsigned char out[512];
    for (auto _ : state) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(f.parsedPrivate, nullptr);
        EVP_PKEY_decrypt_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
        // Capacity on entry, plaintext length on return, so it is reset in each pass: left at 32
        // from the previous one, it would be below the 256 bytes a 2048-bit key requires.
        size_t outLen = sizeof out;
        if (EVP_PKEY_decrypt(ctx, out, &outLen, reinterpret_cast<const unsigned char *>(f.rsaBlock.constData()),
                             size_t(f.rsaBlock.size()))
            <= 0)
            state.SkipWithError("decrypt failed");
        // Reached after a failure too, since SkipWithError does not leave the loop body.
        EVP_PKEY_CTX_free(ctx);
        benchmark::DoNotOptimize(out);
    }
    setRate(state);
}
BENCHMARK(BM_RawRsaPrivateDecrypt);

// Opening one incoming frame: two RSA decryptions (key, IV), AES, JSON parse.
void BM_EnvelopeOpen(benchmark::State &state)
{
    Fixture &f = fixture();
    const bool cached = state.range(0) != 0;
    Crypto::setParsedKeyCacheEnabled(cached);
    state.SetLabel(cached ? "parsed-key cache" : "parse per call");
    for (auto _ : state) {
        const QByteArray inner = Envelope::open(f.envelope, f.pair.privatePem);
        const QJsonObject frame = QJsonDocument::fromJson(inner).object();
        // Text that does not parse to an object yields an empty flag, so a failed opening ends
        // here as well.
        if (frame.value("flag").toString() != QLatin1String("chat"))
            state.SkipWithError("frame did not open");
        benchmark::DoNotOptimize(frame);
    }
    // Turns the cache back on for whatever runs next in this process.
    Crypto::setParsedKeyCacheEnabled(true);
    setRate(state);
}
// ArgName shapes the names main searches for, "BM_EnvelopeOpen/cache:1" and
// "BM_EnvelopeOpen/cache:0".
BENCHMARK(BM_EnvelopeOpen)->ArgName("cache")->Arg(1)->Arg(0);

// Keeps the per-run rates so the summary can compare them after the run.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> rates;

    // Aggregates and failed runs are left out; with repetitions, the last one overwrites the
    // earlier rates.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            auto it = run.counters.find("rate");
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && it != run.counters.end())
                rates[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto raw = reporter.rates.find("BM_RawRsaPrivateDecrypt");
    // A filter can leave the raw benchmark out; without its rate there is nothing to divide by, so
    // the summary is skipped and the exit code stays 0.
    if (raw == reporter.rates.end() || raw->second <= 0)
        return 0;
    const double goal = 0.9 * raw->second / 2;
    std::printf("\nraw RSA private decrypt: %.0f/s; goal for opening: %.0f/s (90%% of half the raw rate)\n",
                raw->second, goal);
    for (const char *name : {"BM_EnvelopeOpen/cache:1", "BM_EnvelopeOpen/cache:0"}) {
        const auto it = reporter.rates.find(name);
        if (it == reporter.rates.end())
            continue;
        // With a raw rate of 3000/s, half is 1500 and the goal 1350: opening at 1400/s gives 0.933
        // and meets it, 1300/s gives 0.867 and misses.
        const double ratio = it->second / (raw->second / 2);
        std::printf("%s: %.0f/s, %.3f of half the raw rate -> %s\n", name, it->second, ratio,
                    ratio >= 0.9 ? "meets the goal" : "misses the goal");
    }
    return 0;
}
