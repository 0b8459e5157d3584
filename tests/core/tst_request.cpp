// The REST client against an in-process HTTPS server: failure feedback, bodies and
// queries, headers, where the token goes, certificate checks, time-outs, uploads and
// downloads.

#include "RestTestServer.h"
#include "TestTimes.h"

#include "core/VymEncrypt.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>

using namespace rest_test;

namespace {
// A service error whose "data" is the JSON text of an object, as the service sends it.
QByteArray withDataText(const QString &message, const QString &type, const QVariantMap &data)
{
    // The inner object is serialised first and then stored as a string, so it is encoded twice:
    // {"action":"back"} travels as "{\"action\":\"back\"}". The errorMatrix row that sends data as
    // a real object shows the difference, since its button text and action have no effect.
    const QJsonObject object{{QStringLiteral("message"), message},
                             {QStringLiteral("type"), type},
                             {QStringLiteral("data"),
                              QString::fromUtf8(
                                  QJsonDocument(QJsonObject::fromVariantMap(data)).toJson(QJsonDocument::Compact))}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// tryGet's outcome in the form get()'s takes. A RequestError thrown by tryGet itself
// lands in otherError, so a row expecting an error value fails.
QCoro::Task<QVariantMap> asThrown(QCoro::Task<Request::Outcome> task)
{
    Request::Outcome outcome;
    // The try block covers the await alone. The rethrow of the error value has to stay outside it,
    // or this handler would catch it and report a returned error as a thrown one.
    try {
        outcome = co_await std::move(task);
    } catch (const RequestError &) {
        throw std::runtime_error("tryGet threw its failure");
    }
    // get_if gives null when the outcome holds the reply map, which is then moved out as the
    // result.
    if (const auto *error = std::get_if<RequestError>(&outcome))
        throw *error;
    co_return std::get<QVariantMap>(std::move(outcome));
}
} // namespace

// Typically a test sets the server's handler, makes a client call and compares the call's outcome
// with what the server recorded and what the feedback object logged. run returns when the call has
// ended, while start returns at once, so that the test can release a held reply itself. In both
// cases done, value, error and otherError tell how the coroutine ended. Server and feedback are
// shared by the test functions, so init has to bring both back to a known state.
class TestRequest : public QObject
{
    Q_OBJECT

private:
    Server *server = nullptr;
    // Logs each piece of feedback as text, such as "toast:Network anomaly", and keeps a dialog's
    // callbacks so that checkFailure can press its buttons later.
    FakeFeedback feedback;
    QTemporaryDir tmp;

private slots:
    void initTestCase()
    {
        prepareClient();
        server = new Server;
        // Makes this server the service: relative paths resolve to its origin and requests to it
        // carry the token. certificateVerification calls it again to bring back the trust it has
        // taken away.
        server->becomeService();
        RequestFeedback::set(&feedback);
        QVERIFY(tmp.isValid());
    }

    void cleanupTestCase()
    {
        // The client holds a pointer to a member of this object, so it is taken back before the
        // object goes away.
        RequestFeedback::set(nullptr);
        // Closes kept-alive connections while the server at their other end still exists.
        Request::httpClient()->clearConnectionCache();
        delete server;
    }

    void init()
    {
        // Besides the log this drops the stored callbacks, so a row cannot press a button left
        // over from an earlier dialog.
        feedback = FakeFeedback();
        server->requests.clear();
        server->held.clear();
        // A handler may capture locals of the test that set it by reference, so it must not be
        // called once the next test begins.
        server->handler = nullptr;
        // Undoes the short limit that timeouts sets.
        Request::setTimeouts({});
        // Every case starts signed in, with both a token and a user; checkFailure later looks at
        // the two together to see whether the session was ended.
        LocalStorage::save(QStringLiteral("token"), QStringLiteral("tok-123"));
        Global::instance()->setUserInfo(UserInfo::fromJson({{QStringLiteral("username"), QStringLiteral("ann")}}));
    }

    // Each row holds the server's reply, the two flags of the call and what must follow: the
    // error's kind and text, the feedback shown, the button to press and what that press adds to
    // the log.
    void errorMatrix_data()
    {
        QTest::addColumn<int>("mode"); // Reply::Mode
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("showErrorMessage");
        QTest::addColumn<bool>("ignoreNotLogin");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("press"); // "", "dialog", "confirm", "cancel"
        QTest::addColumn<QStringList>("afterPress");
        QTest::addColumn<bool>("sessionCleared");

        const int respond = Reply::Respond;
        const QString anomaly = QStringLiteral("Network anomaly");
        auto none = QStringList();

        // The connection is dropped here, so the status of 0 and the empty body play no part in
        // the outcome.
        QTest::newRow("no reply, toast") << int(Reply::Abort) << 0 << QByteArray() << true << false
                                         << int(RequestError::NoReply) << anomaly
                                         << QStringList{"toast:Network anomaly"} << "" << none << false;
        QTest::newRow("no reply, no toast") << int(Reply::Abort) << 0 << QByteArray() << false << false
                                            << int(RequestError::NoReply) << anomaly << none << "" << none << false;
        // The body's message still becomes the error text, but although toasts are on, "expired"
        // is logged in place of one.
        QTest::newRow("401 ends the session and fails")
            << respond << 401 << QByteArray(R"({"message":"Unauthenticated."})") << true << false
            << int(RequestError::Unauthorized) << "Unauthenticated." << QStringList{"expired"} << "" << none << true;
        // ignoreNotLogin makes the 401 silent: neither "expired" nor a toast appears, even with
        // showErrorMessage on, and the caller has to act on the error.
        QTest::newRow("401 with ignoreNotLogin fails, session kept")
            << respond << 401 << QByteArray(R"({"message":"Unauthenticated."})") << true << true
            << int(RequestError::Unauthorized) << "Unauthenticated." << none << "" << none << false;
        // The part after the bar in the log is the button's label. The action must not run before
        // the dialog is closed, which is why "back" is expected after the press and not among the
        // feedback shown.
        QTest::newRow("alert, data as JSON text, back")
            << respond << 422 << withDataText("Group closed", "alert", {{"buttonText", "Got it"}, {"action", "back"}})
            << true << false << int(RequestError::Service) << "Group closed"
            << QStringList{"dialog:Group closed|Got it"} << "dialog" << QStringList{"back"} << false;
        // An action other than "back" is taken as the page to open. With no buttonText sent, the
        // label part of the log entry stays empty.
        QTest::newRow("alert, action navigates in place")
            << respond << 422 << withDataText("Verify first", "alert", {{"action", "/pages/bond_phone"}}) << true
            << false << int(RequestError::Service) << "Verify first" << QStringList{"dialog:Verify first|"} << "dialog"
            << QStringList{"navigate:/pages/bond_phone"} << false;
        // Falls back to an empty label and to going back, exactly as if no data had been sent.
        QTest::newRow("alert, data as object is ignored")
            << respond << 422
            << QByteArray(R"({"message":"Nope","type":"alert","data":{"buttonText":"X","action":"/pages/x"}})") << true
            << false << int(RequestError::Service) << "Nope" << QStringList{"dialog:Nope|"} << "dialog"
            << QStringList{"back"} << false;
        // showErrorMessage governs toasts; a dialog asked for by the service appears regardless.
        QTest::newRow("alert shown with toasts off")
            << respond << 422 << QByteArray(R"({"message":"Nope","type":"alert"})") << false << false
            << int(RequestError::Service) << "Nope" << QStringList{"dialog:Nope|"} << "dialog" << QStringList{"back"}
            << false;
        // Empty actions are not symmetrical: confirming leaves the user on the page, cancelling
        // goes back. The log lists the text, the cancel label and the confirm label in that order,
        // here "Sure?|No|Yes".
        const QByteArray emptyConfirm = withDataText(
            "Sure?", "confirm", {{"cancelText", "No"}, {"confirmText", "Yes"}, {"onConfirm", ""}, {"onCancel", ""}});
        QTest::newRow("confirm, empty onConfirm stays")
            << respond << 409 << emptyConfirm << true << false << int(RequestError::Service) << "Sure?"
            << QStringList{"confirm:Sure?|No|Yes"} << "confirm" << none << false;
        QTest::newRow("confirm, empty onCancel closes the page")
            << respond << 409 << emptyConfirm << false << false << int(RequestError::Service) << "Sure?"
            << QStringList{"confirm:Sure?|No|Yes"} << "cancel" << QStringList{"back"} << false;
        // Leaves both labels out, so the log entry ends in two bars with nothing after them.
        const QByteArray routedConfirm = withDataText("Top up?", "confirm",
                                                      {{"onConfirm", "/pages/wallet"}, {"onCancel", "/pages/my"}});
        QTest::newRow("confirm, onConfirm navigates")
            << respond << 409 << routedConfirm << true << false << int(RequestError::Service) << "Top up?"
            << QStringList{"confirm:Top up?||"} << "confirm" << QStringList{"navigate:/pages/wallet"} << false;
        QTest::newRow("confirm, onCancel navigates")
            << respond << 409 << routedConfirm << true << false << int(RequestError::Service) << "Top up?"
            << QStringList{"confirm:Top up?||"} << "cancel" << QStringList{"navigate:/pages/my"} << false;
        QTest::newRow("msg in place of message") << respond << 400 << QByteArray(R"({"msg":"Too many tries"})") << true
                                                 << false << int(RequestError::Service) << "Too many tries"
                                                 << QStringList{"toast:Too many tries"} << "" << none << false;
        // The text is the same as for a missing reply, so a caller has to use the kind to tell
        // Service from NoReply.
        QTest::newRow("neither message nor msg")
            << respond << 400 << QByteArray(R"({"code":7})") << true << false << int(RequestError::Service) << anomaly
            << QStringList{"toast:Network anomaly"} << "" << none << false;
        QTest::newRow("other type toasts")
            << respond << 400 << QByteArray(R"({"message":"Bad input","type":"error"})") << true << false
            << int(RequestError::Service) << "Bad input" << QStringList{"toast:Bad input"} << "" << none << false;
        // The body is passed on unchanged, tags included, both as the error text and in the toast.
        QTest::newRow("plain-text body is the text")
            << respond << 502 << QByteArray("<html><body>Bad gateway</body></html>") << true << false
            << int(RequestError::Service) << "<html><body>Bad gateway</body></html>"
            << QStringList{"toast:<html><body>Bad gateway</body></html>"} << "" << none << false;
        QTest::newRow("plain-text body, no toast")
            << respond << 502 << QByteArray("Bad gateway") << false << false << int(RequestError::Service)
            << "Bad gateway" << none << "" << none << false;
        QTest::newRow("empty error body")
            << respond << 500 << QByteArray() << true << false << int(RequestError::Service) << anomaly
            << QStringList{"toast:Network anomaly"} << "" << none << false;
        // Valid JSON with a good status still fails when the top level is an array, because the
        // result has to be a map. No toast is expected, although toasts are on.
        QTest::newRow("2xx body that is not an object")
            << respond << 200 << QByteArray("[1,2]") << true << false << int(RequestError::BadReply) << anomaly << none
            << "" << none << false;
    }

    void errorMatrix() { checkFailure(false); }

    // The same failures, with the same feedback, come back as values from tryGet.
    void failuresAsValues_data() { errorMatrix_data(); }
    // asThrown turns the returned error back into a throw, so both forms of the call go through
    // one set of checks and cannot drift apart.
    void failuresAsValues() { checkFailure(true); }

    void tryGetCompletesWithTheBody()
    {
        server->handler = [](const Recorded &) { return json(200, R"({"status":"success","data":{"id":7}})"); };
        // Covers the success path of asThrown, which the failure rows never reach: the map is
        // unwrapped and handed on as the call's value.
        auto out = run(asThrown(Request::tryGet(QStringLiteral("/api/v1/user/probe"), {{"q", "1"}})));
        QVERIFY(out->done);
        QVERIFY2(out->value, qPrintable(out->otherError));
        QCOMPARE(out->value->value(QStringLiteral("data")).toMap().value(QStringLiteral("id")).toInt(), 7);
        QCOMPARE(server->requests.size(), 1);
        QCOMPARE(server->requests.constFirst().method, QByteArray("GET"));
        QCOMPARE(server->requests.constFirst().rawQuery, QByteArray("q=1"));
    }

private:
    // Runs one row of errorMatrix_data. It makes the call in the chosen form, compares the error
    // and the feedback, then presses the button named in the row and compares what the press
    // caused.
    void checkFailure(bool asValue)
    {
        QFETCH(int, mode);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, showErrorMessage);
        QFETCH(bool, ignoreNotLogin);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QStringList, shown);
        QFETCH(QString, press);
        QFETCH(QStringList, afterPress);
        QFETCH(bool, sessionCleared);

        server->handler = [&](const Recorded &) {
            Reply r = json(status, body);
            r.mode = Reply::Mode(mode);
            // Bodies that do not begin like a JSON object or array, the empty one included, are
            // sent as text/html, as a gateway's error page would be.
            if (!body.startsWith('{') && !body.startsWith('['))
                r.contentType = "text/html";
            return r;
        };
        const QString path = QStringLiteral("/api/v1/user/probe");
        auto out = run(asValue ? asThrown(Request::tryGet(path, {}, showErrorMessage, ignoreNotLogin))
                               : Request::get(path, {}, showErrorMessage, ignoreNotLogin));
        QVERIFY(out->done);
        QVERIFY2(!out->value, "a failed call must never complete with a value");
        QVERIFY2(out->error, qPrintable(out->otherError));
        QCOMPARE(int(out->error->kind()), kind);
        QCOMPARE(out->error->message(), message);
        // The text is available twice, and the fallback has to be filled in here too: for the body
        // {"code":7}, data() must hold "Network anomaly" under message.
        QCOMPARE(out->error->data().value(QStringLiteral("message")).toString(), message);
        QCOMPARE(feedback.log, shown);

        // Emptied after the first comparison, so that afterPress lists nothing but the effects of
        // the press. Rows without a press thereby also prove that nothing more was logged.
        feedback.log.clear();
        if (press == QLatin1String("dialog")) {
            // Testing the callback first makes a dialog that was never opened fail the row instead
            // of calling an empty function.
            QVERIFY(feedback.dialogClosed);
            feedback.dialogClosed();
        } else if (press == QLatin1String("confirm")) {
            QVERIFY(feedback.confirmed);
            feedback.confirmed();
        } else if (press == QLatin1String("cancel")) {
            QVERIFY(feedback.cancelled);
            feedback.cancelled();
        }
        QCOMPARE(feedback.log, afterPress);

        // Token and user info have to go together: a row expects either both to be gone or both to
        // be kept.
        QCOMPARE(LocalStorage::get(QStringLiteral("token")).isNull(), sessionCleared);
        QCOMPARE(Global::instance()->userInfo().isEmpty(), sessionCleared);
    }

private slots:
    // Overlapping 401 replies end the session once.
    void concurrentUnauthorizedClearsOnce()
    {
        server->handler = [](const Recorded &) {
            Reply r = json(401, "{}");
            r.mode = Reply::Hold;
            return r;
        };
        auto a = start(Request::get(QStringLiteral("/api/v1/user/a")));
        auto b = start(Request::get(QStringLiteral("/api/v1/user/b")));
        // Both requests have to be waiting at the server before either is answered. Otherwise the
        // second could be sent after the first 401 had already removed the token, and the replies
        // would not overlap.
        QTRY_COMPARE(server->held.size(), std::size_t(2));
        server->release(0, json(401, "{}"));
        server->release(1, json(401, "{}"));
        QTRY_VERIFY(a->done && b->done);
        // Both callers still get their error; it is the ending of the session, logged as
        // "expired", that must happen once.
        QVERIFY(a->error && b->error);
        QCOMPARE(feedback.log.count(QStringLiteral("expired")), 1);
    }

    // A 401 that arrives after the user signed in again leaves the new session alone.
    void lateUnauthorizedKeepsANewSession()
    {
        server->handler = [](const Recorded &) {
            Reply r;
            r.mode = Reply::Hold;
            return r;
        };
        auto call = start(Request::get(QStringLiteral("/api/v1/user/old")));
        QTRY_COMPARE(server->held.size(), std::size_t(1));
        // The held request went out with tok-123, so changing the token before its 401 is released
        // plays the part of a new sign-in. The client has to notice that the rejected token is no
        // longer the current one.
        LocalStorage::save(QStringLiteral("token"), QStringLiteral("tok-new"));
        server->release(0, json(401, "{}"));
        QTRY_VERIFY(call->done);
        QVERIFY(call->error);
        QCOMPARE(int(call->error->kind()), int(RequestError::Unauthorized));
        // Neither "expired" nor a toast may appear, since the failure belongs to a session the
        // user has already left.
        QVERIFY(feedback.log.isEmpty());
        QCOMPARE(LocalStorage::get(QStringLiteral("token")).toString(), QStringLiteral("tok-new"));
    }

    void formFields()
    {
        // One value for each kind of conversion. A list becomes one part per element under the
        // same name, so members is sent three times, as 11, 12 and 13, with the integer turned
        // into text.
        const QVariantMap data{
            {QStringLiteral("members"), QVariantList{QStringLiteral("11"), QStringLiteral("12"), 13}},
            {QStringLiteral("none"), QVariantList{}},
            {QStringLiteral("on"), true},
            {QStringLiteral("off"), false},
            {QStringLiteral("nothing"), QVariant()},
            {QStringLiteral("jsnull"), QVariant::fromValue(nullptr)},
            {QStringLiteral("count"), 42},
            {QStringLiteral("ratio"), 1.5},
            {QStringLiteral("text"), QStringLiteral("a \"quoted\"\r\nline é")},
            {QStringLiteral("we\"ird"), QStringLiteral("x")},
        };
        auto out = run(Request::post(QStringLiteral("/api/v1/user/form"), data));
        QVERIFY(out->value);
        QCOMPARE(server->requests.size(), 1);
        const Recorded &r = server->requests.first();
        QCOMPARE(r.method, QByteArray("POST"));
        QVERIFY(r.header("Content-Type").startsWith("multipart/form-data"));
        QCOMPARE(r.field("members"), (QStringList{"11", "12", "13"}));
        QVERIFY(!r.fieldNames().contains("none")); // an empty list sends no field
        QCOMPARE(r.field("on"), QStringList{"true"});
        QCOMPARE(r.field("off"), QStringList{"false"});
        // A null QVariant and a wrapped nullptr both send the field with empty text, unlike the
        // empty list, which sends no field at all.
        QCOMPARE(r.field("nothing"), QStringList{""});
        QCOMPARE(r.field("jsnull"), QStringList{""});
        QCOMPARE(r.field("count"), QStringList{"42"});
        QCOMPARE(r.field("ratio"), QStringList{"1.5"});
        // Quotes, the line break and the accented letter arrive unchanged, because a part's body
        // needs no escaping; the field name sits inside a quoted header parameter and does.
        QCOMPARE(r.field("text"), QStringList{"a \"quoted\"\r\nline é"});
        QCOMPARE(r.field("we%22ird"), QStringList{"x"}); // a quote cannot end the name early
    }

    void verbsAndBodies_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QStringList>("fieldA");
        // Traces the encoding: the list [1, "x y+&"] gives a=1 and a=x%20y%2B%26. The plus is
        // escaped because form decoders may read it as a space, and the ampersand because it would
        // end the value. The null value of bare leaves its name without an equals sign.
        QTest::newRow("GET: params in the query, empty form body")
            << "get" << QByteArray("GET") << QByteArray("a=1&a=x%20y%2B%26&bare&flag=true&off=false") << QStringList{};
        QTest::newRow("PUT: params in the body")
            << "put" << QByteArray("PUT") << QByteArray() << QStringList{"1", "x y+&"};
        QTest::newRow("DELETE: params in the body")
            << "delete" << QByteArray("DELETE") << QByteArray() << QStringList{"1", "x y+&"};
    }

    void verbsAndBodies()
    {
        QFETCH(QString, verb);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, query);
        QFETCH(QStringList, fieldA);
        // The same parameters serve all three verbs, so the rows differ only in where they travel:
        // in the query for GET, in the form body for PUT and DELETE.
        const QVariantMap params{{QStringLiteral("a"), QStringList{QStringLiteral("1"), QStringLiteral("x y+&")}},
                                 {QStringLiteral("flag"), true},
                                 {QStringLiteral("off"), false},
                                 {QStringLiteral("bare"), QVariant()}};
        const QString path = QStringLiteral("/api/v1/user/verbs");
        auto out = run(verb == QLatin1String("get")   ? Request::get(path, params)
                       : verb == QLatin1String("put") ? Request::put(path, params)
                                                      : Request::del(path, params));
        QVERIFY(out->value);
        const Recorded &r = server->requests.last();
        QCOMPARE(r.method, method);
        QCOMPARE(r.path, path);
        // QVariantMap keeps its keys sorted; the query follows that order.
        QCOMPARE(r.rawQuery, query);
        // Holds for GET as well, which sends the multipart content type with no parts behind it.
        QVERIFY(r.header("Content-Type").startsWith("multipart/form-data"));
        QCOMPARE(r.field("a"), fieldA);
        if (verb == QLatin1String("get"))
            QVERIFY(r.parts.isEmpty());
    }

    void queryOnAPathWithQuery()
    {
        // No request is made here. The new parameter has to join the existing query with an
        // ampersand, not a second question mark, and page=1 has to stay in front of it.
        QCOMPARE(Request::resolve(QStringLiteral("/api/v1/user/x?page=1"),
                                  {{QStringLiteral("k"), QStringLiteral("a b")}})
                     .toString(QUrl::FullyEncoded),
                 server->origin() + QStringLiteral("/api/v1/user/x?page=1&k=a%20b"));
    }

    void headerOrder()
    {
        auto out = run(Request::get(QStringLiteral("/api/v1/user/h")));
        QVERIFY(out->value);
        const Recorded &r = server->requests.last();
        // The expected order on the wire. The loop below collects these names as they arrive and
        // ignores other headers such as Host, so one comparison finds a missing, doubled or
        // misplaced header.
        const QByteArrayList ours{"X-Requested-With", "version", "build",        "system",
                                  "DeviceName",       "Lang",    "Authorization"};
        QByteArrayList seen;
        // Names are matched without regard to case and stored in the spelling of the list above,
        // so a change of case by the HTTP layer does not matter.
        for (const auto &h : r.headers) {
            for (const QByteArray &name : ours)
                if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                    seen << name;
        }
        QCOMPARE(seen, ours);
        QCOMPARE(r.header("X-Requested-With"), QByteArray("XMLHttpRequest"));
        QCOMPARE(r.header("version"), QByteArray("1.0.0"));
        QCOMPARE(r.header("build"), QByteArray("7"));
        QCOMPARE(r.header("system"), QByteArray("windows"));
        // The device name is percent-encoded as UTF-8 to keep the header ASCII: the space becomes
        // %20, the slash %2F and é the two bytes %C3%A9.
        QCOMPARE(r.header("DeviceName"), QByteArray("Desk%20PC%2F%C3%A9"));
        QCOMPARE(r.header("Lang"), Global::getSystemLanguage().toUtf8());
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok-123"));
    }

    void noSessionSendsBareBearer()
    {
        LocalStorage::remove(QStringLiteral("token"));
        auto out = run(Request::get(QStringLiteral("/api/v1/user/h")));
        QVERIFY(out->value);
        QVERIFY(server->requests.last().hasHeader("Authorization"));
        // Trimmed because the space after the scheme may not survive as trailing white space in a
        // header. Signed out, the header is still sent, just without a token.
        QCOMPARE(server->requests.last().header("Authorization").trimmed(), QByteArray("Bearer"));
    }

    void tokenOnlyToTheService_data()
    {
        QTest::addColumn<QString>("address"); // "%1" is the port
        QTest::addColumn<QString>("redirectTo");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QByteArrayList>("authorizations"); // per request the server saw
        QTest::newRow("service path") << "/api/v1/user/t"
                                      << "" << true << QByteArrayList{"Bearer tok-123"};
        QTest::newRow("full address of the service") << "https://127.0.0.1:%1/api/v1/user/t"
                                                     << "" << true << QByteArrayList{"Bearer tok-123"};
        // localhost reaches the same server, but the origin is compared by host name, so the
        // request succeeds without the token. The empty entry stands for the absent header.
        QTest::newRow("another origin (host)") << "https://localhost:%1/api/v1/user/t"
                                               << "" << true << QByteArrayList{""};
        // The server sees two requests, the first path and the redirect's target, and both carry
        // the token because the origin stays the same.
        QTest::newRow("redirect within the service")
            << "/api/v1/user/r"
            << "https://127.0.0.1:%1/api/v1/user/t" << true << QByteArrayList{"Bearer tok-123", "Bearer tok-123"};
        // One entry means that the server saw just the first request: the client gives up before
        // it contacts the other origin.
        QTest::newRow("redirect to another origin is refused")
            << "/api/v1/user/r"
            << "https://localhost:%1/api/v1/user/t" << false << QByteArrayList{"Bearer tok-123"};
    }

    void tokenOnlyToTheService()
    {
        QFETCH(QString, address);
        QFETCH(QString, redirectTo);
        QFETCH(bool, succeeds);
        QFETCH(QByteArrayList, authorizations);
        const QString port = QString::number(server->port);
        server->handler = [&](const Recorded &r) {
            // The path ending in /r answers with the redirect and others with a plain success, so
            // the number of recorded requests tells whether the redirect was followed.
            if (r.path.endsWith(QLatin1String("/r"))) {
                Reply reply = json(302, "{}");
                reply.headers << qMakePair(QByteArray("Location"), redirectTo.arg(port).toUtf8());
                return reply;
            }
            return json(200, R"({"data":{}})");
        };
        auto out = run(Request::get(address.arg(port)));
        QCOMPARE(bool(out->value), succeeds);
        if (!succeeds) {
            // A refused redirect reaches the user with the same text and toast as a lost
            // connection.
            QCOMPARE(out->error->message(), QStringLiteral("Network anomaly"));
            QCOMPARE(feedback.log, QStringList{"toast:Network anomaly"});
        }
        QByteArrayList seen;
        for (const Recorded &r : std::as_const(server->requests))
            seen << r.header("Authorization");
        QCOMPARE(seen, authorizations);
    }

    void originComparison_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("same");
        const QString port = QString::number(server->port);
        QTest::newRow("same") << "https://127.0.0.1:" + port + "/x" << true;
        // Schemes are case-insensitive, so the comparison has to work on the parsed address and
        // not on its text.
        QTest::newRow("scheme case") << "HTTPS://127.0.0.1:" + port + "/x" << true;
        QTest::newRow("plain http") << "http://127.0.0.1:" + port + "/x" << false;
        QTest::newRow("other port") << "https://127.0.0.1:1/x" << false;
        // Without a port an https address means 443, which is not the port the test server listens
        // on.
        QTest::newRow("default port") << "https://127.0.0.1/x" << false;
        // The text begins with the service's host, but the host goes on after it; comparing
        // prefixes would wrongly match.
        QTest::newRow("look-alike host") << "https://127.0.0.1.evil.test:" + port + "/x" << false;
        // What stands before the @ is user info, so the host of this address is evil.test even
        // though the service's host and port come first.
        QTest::newRow("user info trick") << "https://127.0.0.1:" + port + "@evil.test/x" << false;
    }

    void originComparison()
    {
        QFETCH(QString, address);
        QFETCH(bool, same);
        QCOMPARE(Request::isServiceOrigin(QUrl(address)), same);
        bool hasAuth = false;
        // Ties the two functions together: headers() has to include the token for exactly those
        // addresses that isServiceOrigin accepts.
        for (const auto &h : Request::headers(QUrl(address)))
            hasAuth = hasAuth || h.first == "Authorization";
        QCOMPARE(hasAuth, same);
    }

    // Certificates are verified: the test CA is what lets the fixture server in, and a
    // certificate nobody vouches for is refused.
    void certificateVerification()
    {
        Server untrusted(QStringLiteral("untrusted"));
        auto refused = run(Request::get(untrusted.origin() + QStringLiteral("/api/v1/user/x")));
        QVERIFY(refused->error);
        QCOMPARE(int(refused->error->kind()), int(RequestError::NoReply));
        // The refusal comes during the TLS handshake, so no request, and with it no token, gets as
        // far as the server.
        QVERIFY(untrusted.requests.isEmpty());

        // The change takes three steps: the environment is set, Config reads it again, and install
        // applies it to new connections.
        qputenv("KAVREL_CA_FILE", "");
        Config::reload();
        MyHttpOverrides::install();
        auto withoutCa = run(Request::get(QStringLiteral("/api/v1/user/x")));
        // Restored before the checks, because a failing QVERIFY returns from the function and
        // would leave every later test without the CA.
        server->becomeService();
        QVERIFY(withoutCa->error);
        QCOMPARE(int(withoutCa->error->kind()), int(RequestError::NoReply));
        QVERIFY(server->requests.isEmpty());

        // The same call works again once the CA is back, which shows that the refusal above was
        // due to trust and not to the server.
        auto trusted = run(Request::get(QStringLiteral("/api/v1/user/x")));
        QVERIFY(trusted->value);
    }

    // The only client-side limit is a stall: bytes that keep moving keep a call or a
    // download alive for many times that limit (scaled down here from 30 s to a second).
    void timeouts_data()
    {
        QTest::addColumn<bool>("download");
        QTest::addColumn<int>("chunks"); // 0: never answer
        QTest::addColumn<bool>("stallsAfterStart");
        QTest::addColumn<bool>("succeeds");
        // A byte every 100 ms for five idle limits.
        const int steady = 5 * testtime::ms(1000) / 100;
        QTest::newRow("stalled call") << false << 0 << false << false;
        // With a limit of 1000 ms steady is 50, so the body takes about five seconds; a limit on
        // the total time would fail this row.
        QTest::newRow("slow steady call") << false << steady << false << true;
        QTest::newRow("slow steady download") << true << steady << false << true;
        // Bytes stop after half the chunks, 25 of 50, so a transfer that has already started must
        // time out as well.
        QTest::newRow("download stalls halfway") << true << steady << true << false;
    }

    void timeouts()
    {
        QFETCH(bool, download);
        QFETCH(int, chunks);
        QFETCH(bool, stallsAfterStart);
        QFETCH(bool, succeeds);
        // No byte moves during the handshake: the limit leaves room for it on a slow build.
        Request::Timeouts t;
        t.inactivity = std::chrono::milliseconds(testtime::ms(1000));
        Request::setTimeouts(t);
        // Holding the reply leaves it to the test when each byte is sent, or whether one is sent
        // at all.
        server->handler = [](const Recorded &) {
            Reply r;
            r.mode = Reply::Hold;
            return r;
        };
        const QString target = tmp.filePath(QStringLiteral("slow.bin"));
        // The steady download leaves its file behind, while the row after it asserts that none
        // exists, so the target is cleared first.
        QFile::remove(target);
        auto out = download ? start(Request::download(server->origin() + QStringLiteral("/files/slow"), target))
                            : start(Request::get(QStringLiteral("/api/v1/user/slow")));
        QTRY_COMPARE(server->held.size(), std::size_t(1));

        QTimer trickle;
        int sent = 0;
        // The opening {"data":" is nine characters long, which is where the 9 in the writes below
        // comes from. The closing quote and brace follow the chunks.
        const QByteArray body = "{\"data\":\"" + QByteArray(chunks, 'x') + "\"}";
        // Declared here: the timer's slot uses them after the block below.
        Server::Held *held = nullptr;
        QHttpServerResponder *responder = nullptr;
        if (chunks > 0) {
            held = &server->held.front();
            responder = held->responder.get();
            responder->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
            responder->writeHeader("Content-Type", "application/json");
            // Announcing the full length lets the client tell a reply that stalled halfway from
            // one that is complete.
            responder->writeHeader("Content-Length", QByteArray::number(body.size()));
            // The first and last chunks carry the JSON frame, the rest one byte each,
            // well inside the idle limit apart.
            responder->writeBody(body.left(9));
            connect(&trickle, &QTimer::timeout, this, [&] {
                // In the stalling row sent stays at half of chunks, so every later tick returns
                // here too. Nothing is written either once the client has closed the connection.
                if (!held->open() || (stallsAfterStart && sent == chunks / 2))
                    return;
                // With 50 chunks, ticks 0 to 49 send the bytes at offsets 9 to 58 and tick 50
                // sends the closing two characters. Later ticks send nothing.
                if (sent < chunks)
                    responder->writeBody(body.mid(9 + sent, 1));
                else if (sent == chunks)
                    responder->writeBody(body.mid(9 + chunks));
                ++sent;
            });
            trickle.start(100);
        }
        // The wait is generous because the steady rows run for several limits by design.
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 30000);
        // Stopped before held is cleared at the end, since the timer's slot uses pointers into
        // that container.
        trickle.stop();
        QCOMPARE(bool(out->value), succeeds);
        if (!succeeds) {
            QCOMPARE(int(out->error->kind()), int(RequestError::Timeout));
            QCOMPARE(out->error->message(), QStringLiteral("Network anomaly"));
            // Downloads give no feedback of their own.
            QCOMPARE(feedback.log, download ? QStringList() : QStringList{"toast:Network anomaly"});
            // A download cut off halfway must not leave a partial file that could pass for a
            // finished one.
            if (download)
                QVERIFY(!QFile::exists(target));
        } else if (download) {
            QFile f(target);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), body);
        } else {
            // Getting exactly as many characters as chunks shows that no byte was lost and that
            // the JSON was parsed as a whole.
            QCOMPARE(out->value->value(QStringLiteral("data")).toString().size(), chunks);
        }
        server->held.clear();
    }

    void upload_data()
    {
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QByteArray>("fileField");
        QTest::newRow("under file") << QVariantMap{{QStringLiteral("kind"), QStringLiteral("doc")}}
                                    << QByteArray("file");
        // A "name" entry in data chooses the form field for the file in place of "file". It is
        // also still sent as an ordinary field, which the loop in upload checks.
        QTest::newRow("under the given name")
            << QVariantMap{{QStringLiteral("name"), QStringLiteral("avatar")}} << QByteArray("avatar");
    }

    void upload()
    {
        QFETCH(QVariantMap, data);
        QFETCH(QByteArray, fileField);
        // The quotes test the escaping of the file name, which must arrive as %22 so that it
        // cannot end the quoted header parameter early.
        const QString path = tmp.filePath(QStringLiteral("report \"q\".pdf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray content(200000, 'z');
        f.write(content);
        // Closing writes out what QFile has buffered, so the upload reads the complete content.
        f.close();

        QList<std::pair<qint64, qint64>> progress;
        auto out = run(Request::upload(
            QStringLiteral("/api/v1/user/up"), path,
            [&](qint64 done, qint64 total) {
                progress.append({done, total});
            },
            data));
        QVERIFY(out->value);
        const Recorded &r = server->requests.last();
        const Part *file = r.file(fileField);
        QVERIFY(file);
        QCOMPARE(file->fileName, QByteArray("report %22q%22.pdf"));
        // The content is nothing but the letter z, so this type can only come from the .pdf
        // ending.
        QCOMPARE(file->contentType, QByteArray("application/pdf"));
        QCOMPARE(file->data, content);
        for (auto it = data.cbegin(); it != data.cend(); ++it)
            QCOMPARE(r.field(it.key().toUtf8()), QStringList{it.value().toString()});
        QVERIFY(!progress.isEmpty());
        // The last report has to show the transfer as complete, with the bytes done equal to the
        // total.
        QCOMPARE(progress.last().first, progress.last().second);
    }

    void uploadOfAMissingFileSendsNothing()
    {
        auto out = run(Request::upload(QStringLiteral("/api/v1/user/up"), tmp.filePath(QStringLiteral("gone.bin"))));
        QVERIFY(out->error);
        // The file is checked before anything goes out, so the failure has a kind of its own and
        // the server records no request.
        QCOMPARE(int(out->error->kind()), int(RequestError::Invalid));
        QVERIFY(server->requests.isEmpty());
    }

    void download()
    {
        const QByteArray content(300000, 'd');
        server->handler = [&](const Recorded &r) {
            if (r.path == QLatin1String("/files/missing"))
                return json(404, R"({"message":"gone"})");
            Reply reply;
            reply.body = content;
            reply.contentType = "application/octet-stream";
            return reply;
        };
        // Neither sub nor dir exists yet, so the download has to create the folders above its
        // target.
        const QString target = tmp.filePath(QStringLiteral("sub/dir/file.bin"));
        qint64 lastDone = 0, lastTotal = 0;
        auto ok = run(
            Request::download(server->origin() + QStringLiteral("/files/ok"), target, [&](qint64 done, qint64 total) {
                lastDone = done;
                lastTotal = total;
            }));
        QVERIFY2(ok->value, ok->error ? qPrintable(ok->error->message()) : "");
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        // The final progress call must report all 300000 bytes, both as done and as total.
        QCOMPARE(lastDone, qint64(content.size()));
        QCOMPARE(lastTotal, qint64(content.size()));
        QVERIFY(!server->requests.last().hasHeader("Authorization")); // no REST headers on downloads

        const QString failedTarget = tmp.filePath(QStringLiteral("missing.bin"));
        auto failed = run(Request::download(server->origin() + QStringLiteral("/files/missing"), failedTarget));
        QVERIFY(failed->error);
        // The server's status is passed on in the error, so a caller can tell a missing file from
        // a lost connection.
        QCOMPARE(failed->error->status(), 404);
        QVERIFY(!QFile::exists(failedTarget));
        // The wildcard and the Hidden flag also find a temporary file written next to the target
        // under a longer name.
        QVERIFY(QDir(tmp.path()).entryList({QStringLiteral("missing.bin*")}, QDir::Files | QDir::Hidden).isEmpty());
        QVERIFY(feedback.log.isEmpty()); // downloads give no feedback of their own
    }

    void overlappingDownloadsAreListedOnce()
    {
        server->handler = [](const Recorded &) {
            Reply r;
            r.mode = Reply::Hold;
            return r;
        };
        const QString url = server->origin() + QStringLiteral("/files/voice.mp3");
        QVERIFY(!Request::isDownloading(url));
        // Each download has its own target, so the two share the address but do not write over
        // each other.
        auto first = start(Request::download(url, tmp.filePath(QStringLiteral("v1.mp3"))));
        auto second = start(Request::download(url, tmp.filePath(QStringLiteral("v2.mp3"))));
        // Checked without waiting, so the address has to be listed as soon as the call starts,
        // before any network traffic.
        QVERIFY(Request::isDownloading(url));
        QTRY_COMPARE(server->held.size(), std::size_t(2));
        Reply done;
        done.body = "audio";
        done.contentType = "audio/mpeg";
        server->release(0, done);
        QTRY_VERIFY(first->done);
        QVERIFY(first->value);
        // Finishing one download must not complete the other, although both fetch the same
        // address.
        QVERIFY(!second->done);
        QVERIFY(!Request::isDownloading(url)); // the first to finish removes it
        server->release(1, done);
        QTRY_VERIFY(second->done);
        QVERIFY(second->value);
        // The second to finish finds its address already removed and has to end normally all the
        // same.
        QVERIFY(!Request::isDownloading(url));
    }
};

// Creates the application object whose event loop serves both the client and the server in this
// process.
QTEST_MAIN(TestRequest)
#include "tst_request.moc"
