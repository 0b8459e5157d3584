/*
 * Checks shared rules that read loosely typed values and that turn failures into log lines. The
 * two tables feed one QVariant per row into the flag and id functions and compare the exact
 * result. The coroutine and script tests instead judge by the warnings written, so each expected
 * message is announced before the call that writes it.
 */
#include "core/SharedRules.h"

#include <QJSEngine>
#include <QTest>
#include <QVariantList>

#include <QCoroTask>

#include <limits>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcTest, "kavrel.test")

namespace {

// Gives a task that ends with the given exception. The pointer is taken by value, so the coroutine
// frame keeps the exception alive across the co_await.
QCoro::Task<> failing(std::exception_ptr error)
{
    co_await QCoro::Task<>([]() -> QCoro::Task<> { co_return; }());
    std::rethrow_exception(error);
}

} // namespace

class TestSharedRules : public QObject
{
    Q_OBJECT

private slots:
    // The flags of the service and of the database: only the boolean and the number count.
    void truthTable_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("isTrue");
        // Two expectations, because a value can be neither: 2 gives false for both, so isFalse is
        // not the negation of isTrue.
        QTest::addColumn<bool>("isFalse");
        QTest::newRow("true") << QVariant(true) << true << false;
        QTest::newRow("false") << QVariant(false) << false << true;
        QTest::newRow("int 1") << QVariant(1) << true << false;
        QTest::newRow("int 0") << QVariant(0) << false << true;
        QTest::newRow("JSON 1.0") << QVariant(1.0) << true << false;
        QTest::newRow("JSON 0.0") << QVariant(0.0) << false << true;
        QTest::newRow("long long 1") << QVariant(qint64(1)) << true << false;
        QTest::newRow("2") << QVariant(2) << false << false;
        QTest::newRow("0.5") << QVariant(0.5) << false << false;
        QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << false << false;
        QTest::newRow("text 0") << QVariant(QStringLiteral("0")) << false << false;
        QTest::newRow("text true") << QVariant(QStringLiteral("true")) << false << false;
        QTest::newRow("text false") << QVariant(QStringLiteral("false")) << false << false;
        QTest::newRow("empty text") << QVariant(QString()) << false << false;
        QTest::newRow("missing") << QVariant() << false << false;
        // A valid QVariant holding nullptr, unlike the invalid one in the row above; neither
        // counts as a flag.
        QTest::newRow("null") << QVariant::fromValue(nullptr) << false << false;
        QTest::newRow("list") << QVariant(QVariantList{1}) << false << false;
    }
    void truthTable()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, isTrue);
        QFETCH(bool, isFalse);
        QCOMPARE(core::isTrue(value), isTrue);
        QCOMPARE(core::isFalse(value), isFalse);
    }

    // A whole double prints as an integer, so 42.0 and 42 give the same id; values that are
    // neither text nor number give an empty one.
    void idText_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << QVariant(QStringLiteral("u7")) << QStringLiteral("u7");
        QTest::newRow("JSON whole number") << QVariant(42.0) << QStringLiteral("42");
        QTest::newRow("negative") << QVariant(-3.0) << QStringLiteral("-3");
        QTest::newRow("int") << QVariant(42) << QStringLiteral("42");
        // 2^40 does not fit 32 bits, so a conversion through int would lose it.
        QTest::newRow("long long") << QVariant(qint64(1) << 40) << QStringLiteral("1099511627776");
        QTest::newRow("fraction") << QVariant(1.5) << QStringLiteral("1.5");
        // Beyond 2^53 a double names no one integer: no invented digits.
        QTest::newRow("huge") << QVariant(1e300) << QStringLiteral("1e+300");
        QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << QStringLiteral("inf");
        QTest::newRow("missing") << QVariant() << QString();
        QTest::newRow("null") << QVariant::fromValue(nullptr) << QString();
        QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("a"), 1}}) << QString();
        QTest::newRow("list") << QVariant(QVariantList{1}) << QString();
    }
    void idText()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(core::idText(value), text);
    }

    // A failure is logged under its name; a session that ended is not a failure.
    void loggedWritesFailures()
    {
        QTest::ignoreMessage(QtWarningMsg, "sending failed: no route");
        QCoro::waitFor(
            core::logged(failing(std::make_exception_ptr(std::runtime_error("no route"))), lcTest(), "sending"));
        // An int is no std::exception and has no what(), so the line ends after the name and
        // "failed".
        QTest::ignoreMessage(QtWarningMsg, "odd failed");
        QCoro::waitFor(core::logged(failing(std::make_exception_ptr(42)), lcTest(), "odd"));
        // From here to the end of this function a warning fails the test, which is how silence is
        // checked for the two calls below.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QCoro::waitFor(core::logged(failing(std::make_exception_ptr(Session::Ended())), lcTest(), "late"));
        QCoro::waitFor(core::logged(QCoro::Task<int>([]() -> QCoro::Task<int> { co_return 1; }()), lcTest(), "fine"));
    }

    void jsCallbackLogsThrows()
    {
        // Declared first so that it outlives the callbacks, whose functions belong to it.
        QJSEngine engine;
        // A value that cannot be called, here the number 3, gives an empty callback that tests as
        // false.
        QVERIFY(!core::jsCallback(QJSValue(3), lcTest(), "tap"));
        const auto ok = core::jsCallback(engine.evaluate(QStringLiteral("(function() { return 1; })")), lcTest(),
                                         "tap");
        QVERIFY(ok);
        ok();
        const auto throwing = core::jsCallback(engine.evaluate(
                                                   QStringLiteral("(function() { throw new Error('boom'); })")),
                                               lcTest(), "tap");
        // Anchored at the start only: whatever follows the error text, such as a stack, is
        // accepted.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^tap failed: Error: boom")));
        throwing();
    }
};

QTEST_GUILESS_MAIN(TestSharedRules)
#include "tst_sharedrules.moc"
