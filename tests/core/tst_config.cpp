/*
 * Checks where Config takes its settings from: an environment variable over the settings file over
 * the built-in default, and which of several candidate files is read. Config holds its values from
 * one reload to the next, so a test sets environment variables or writes the ini file first, then
 * calls Config::reload, then reads. init starts each test and data row with KAVREL_SETTINGS naming
 * a file that does not exist, and cleanup undoes process-wide changes such as HOME and the message
 * handler. The kSettings table drives the checks shared by the text settings, while the switches,
 * the socket address and the log output have tests of their own.
 */
#include "core/Config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One text setting: the variable that overrides it, its place in the ini file, and a plain
// function pointer to its reader, which works because the Config readers are static.
struct Setting
{
    const char *env;
    const char *group;
    const char *key;
    QString (*read)();
};

// The order matters: environmentWins_data pairs row i with the i-th value of its own list and
// addresses rows 9 to 12 by number. A new setting needs a value at the same position there. The
// last reader joins a list into one string so that it fits the common signature; its lambda
// captures nothing, which lets it convert to a function pointer.
const Setting kSettings[] = {
    {"KAVREL_SERVICE_URL", "service", "url", &Config::serviceUrl},
    {"KAVREL_QR_BASE", "service", "qr_base", &Config::qrBase},
    {"KAVREL_STUN_URL", "ice", "stun_url", &Config::stunUrl},
    {"KAVREL_TURN_URL", "ice", "turn_url", &Config::turnUrl},
    {"KAVREL_TURN_USER", "ice", "turn_user", &Config::turnUser},
    {"KAVREL_TURN_CREDENTIAL", "ice", "turn_credential", &Config::turnCredential},
    {"KAVREL_SERVICE_CENTER_URL", "pages", "service_center", &Config::serviceCenterUrl},
    {"KAVREL_AGREEMENT_URL", "pages", "agreement", &Config::agreementUrl},
    {"KAVREL_PRIVACY_URL", "pages", "privacy", &Config::privacyUrl},
    {"KAVREL_PUBLIC_KEY", "security", "public_key", &Config::publicKeyPath},
    {"KAVREL_CA_FILE", "security", "ca_file", &Config::caFile},
    {"KAVREL_CALL_MEDIA", "calls", "media", &Config::callMedia},
    {"KAVREL_ICE_LOCAL_ADDRESSES", "ice", "local_addresses", [] { return Config::iceLocalAddresses().join(' '); }},
};

// Filled by collect, which has to be a free function because Qt's message handler is a plain
// function pointer; hence the list at file scope.
QStringList g_messages;
void collect(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    g_messages << msg;
}

} // namespace

class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void defaults();
    void fileWithoutSettingsEnvIsBesideProgram();
    void settingsFileOrder_data();
    void settingsFileOrder();
    void readsFile();
    void exampleFileGivesDefaults();
    void environmentWins_data();
    void environmentWins();
    void switchesAndCounts_data();
    void switchesAndCounts();
    void socketUrl_data();
    void socketUrl();
    void secretsStayOutOfLogs();

private:
    // Writes the file that KAVREL_SETTINGS names after init and reloads Config, so the new values
    // are in effect on return.
    void writeIni(const QString &body);
    QTemporaryDir m_dir;
    QString m_ini;
    // Taken when the test object is built, before settingsFileOrder points HOME into a temporary
    // folder, so that cleanup can restore it.
    const QByteArray m_home = qgetenv("HOME");
};

// Qt Test runs this before each test function and again before each data row, so a variable set by
// one row does not reach the next.
void TestConfig::init()
{
    QVERIFY(m_dir.isValid());
    for (const Setting &s : kSettings)
        qunsetenv(s.env);
    // The path stays the same for the whole run because m_dir lives as long as the test object.
    // Removing the file makes Config fall back to its defaults until writeIni creates it again.
    m_ini = m_dir.filePath(QStringLiteral("settings/kavrel.ini"));
    QFile::remove(m_ini);
    qputenv("KAVREL_SETTINGS", m_ini.toUtf8());
    // The user's and the system's config folders are empty ones of the test's own.
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("user")).toUtf8());
    qputenv("XDG_CONFIG_DIRS", m_dir.filePath(QStringLiteral("system")).toUtf8());
    Config::reload();
}

// Runs after failed tests too, so resets that a test skipped by returning early still happen here.
// The variables listed in kSettings are left to the next init.
void TestConfig::cleanup()
{
    qInstallMessageHandler(nullptr);
    qunsetenv("KAVREL_SETTINGS");
    qunsetenv("KAVREL_ICE_RELAY_ONLY");
    qunsetenv("KAVREL_CALL_RING_TIMEOUT");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CONFIG_DIRS");
    qputenv("HOME", m_home);
    // The program's folder is outside the temporary folders, so a file that settingsFileOrder put
    // there has to be deleted by hand.
    QFile::remove(QCoreApplication::applicationDirPath() + QStringLiteral("/kavrel.ini"));
    Config::reload();
}

void TestConfig::writeIni(const QString &body)
{
    // init removes the file but does not create its folder, which is missing the first time a test
    // writes.
    QDir().mkpath(QFileInfo(m_ini).absolutePath());
    QFile f(m_ini);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(body.toUtf8());
    // Closing flushes the text to disk; the reload that follows would otherwise read a file that
    // may still be empty.
    f.close();
    Config::reload();
}

void TestConfig::defaults()
{
    QCOMPARE(Config::serviceUrl(), QStringLiteral("https://127.0.0.1:8443"));
    QCOMPARE(Config::qrBase(), QStringLiteral("https://127.0.0.1:8443/qr/"));
    QCOMPARE(Config::socketUrl(), QStringLiteral("wss://127.0.0.1:8443/service"));
    QCOMPARE(Config::publicKeyPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/key/public.pem"));
    QCOMPARE(Config::caFile(), QString());
    QVERIFY(!Config::iceRelayOnly());
    QCOMPARE(Config::callRingSeconds(), 60);

    // The order is fixed: STUN first, TURN second. The TURN entry carries its user name and
    // credential even when they are empty strings, while the STUN entry has the url alone.
    const QVariantList ice = Config::iceServers();
    QCOMPARE(ice.size(), 2);
    QCOMPARE(ice.at(0).toMap(), (QVariantMap{{"url", "stun:127.0.0.1:3478"}}));
    QCOMPARE(ice.at(1).toMap(), (QVariantMap{{"url", "turn:127.0.0.1:3478"}, {"username", ""}, {"credential", ""}}));
}

void TestConfig::fileWithoutSettingsEnvIsBesideProgram()
{
    qunsetenv("KAVREL_SETTINGS");
    Config::reload();
    QCOMPARE(Config::settingsFile(), QCoreApplication::applicationDirPath() + QStringLiteral("/kavrel.ini"));
}

// Which settings file an installed copy reads. Places: "named" (KAVREL_SETTINGS),
// "beside" (the program's folder; this test has a folder of its own), "user"
// ($XDG_CONFIG_HOME), "home" (~/.config), "system1" and "system2" ($XDG_CONFIG_DIRS).
void TestConfig::settingsFileOrder_data()
{
    QTest::addColumn<QStringList>("present");
    // The place names double as keys of the files table in settingsFileOrder, and "user" is also
    // the name of a folder under that test's root.
    QTest::addColumn<QString>("named");      // KAVREL_SETTINGS: a place, or empty for unset
    QTest::addColumn<QString>("configHome"); // XDG_CONFIG_HOME: "user", "relative" or empty
    QTest::addColumn<QString>("expected");   // the place read; its values are in effect

    QTest::newRow("nothing: beside the program") << QStringList{} << "" << "user" << "beside";
    QTest::newRow("beside only") << QStringList{"beside"} << "" << "user" << "beside";
    QTest::newRow("user only") << QStringList{"user"} << "" << "user" << "user";
    QTest::newRow("system only") << QStringList{"system1"} << "" << "user" << "system1";
    QTest::newRow("beside before user and system")
        << QStringList{"beside", "user", "system1"} << "" << "user" << "beside";
    QTest::newRow("user before system") << QStringList{"user", "system1", "system2"} << "" << "user" << "user";
    QTest::newRow("system folders in their order") << QStringList{"system1", "system2"} << "" << "user"
                                                   << "system1";
    QTest::newRow("second system folder") << QStringList{"system2"} << "" << "user" << "system2";
    QTest::newRow("named before all") << QStringList{"named", "beside", "user"} << "named" << "user" << "named";
    // A named file is the one read even when it is missing: the defaults, not another file.
    QTest::newRow("named but missing") << QStringList{"beside", "user"} << "named" << "user" << "named";
    QTest::newRow("unset config home: ~/.config") << QStringList{"home", "system1"} << "" << "" << "home";
    QTest::newRow("relative config home: ~/.config")
        << QStringList{"home", "system1"} << "" << "relative" << "home";
}

void TestConfig::settingsFileOrder()
{
    QFETCH(QStringList, present);
    QFETCH(QString, named);
    QFETCH(QString, configHome);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/kavrel.ini");
    // Each row gets a fresh temporary root, but this path is shared between rows and would change
    // which file wins if it were left over.
    QFile::remove(beside);
    const QHash<QString, QString> files{
        {"named", root.filePath("named/settings.ini")},
        {"beside", beside},
        {"user", root.filePath("user/Kavrel/kavrel.ini")},
        {"home", root.filePath("home/.config/Kavrel/kavrel.ini")},
        {"system1", root.filePath("system1/Kavrel/kavrel.ini")},
        {"system2", root.filePath("system2/Kavrel/kavrel.ini")},
    };
    for (const QString &place : std::as_const(present)) {
        const QString path = files.value(place);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[service]\nurl = https://%1.test\n[security]\nca_file = ca.pem\n").arg(place).toUtf8());
    }
    // A folder named like the file is not a settings file.
    QVERIFY(QDir().mkpath(root.filePath("system1/Kavrel/kavrel.ini.d")));

    if (named.isEmpty())
        qunsetenv("KAVREL_SETTINGS");
    else
        qputenv("KAVREL_SETTINGS", files.value(named).toUtf8());
    qputenv("HOME", root.filePath("home").toUtf8());
    // Three cases: unset, a relative path passed as it stands, and an absolute folder under the
    // root. The first two must both end at ~/.config, which is why HOME was moved under the root
    // as well.
    if (configHome.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", configHome == "relative" ? QByteArray("home/.config-not-this")
                                                            : root.filePath(configHome).toUtf8());
    // The relative entry sits between the two absolute ones, so the row that has only system2
    // passes only if the search goes on beyond it.
    qputenv("XDG_CONFIG_DIRS", (root.filePath("system1") + ":relative/skipped:" + root.filePath("system2")).toUtf8());
    Config::reload();

    const QString settingsFile = Config::settingsFile();
    const QString serviceUrl = Config::serviceUrl();
    const QString caFile = Config::caFile();

    QCOMPARE(settingsFile, files.value(expected));
    if (present.contains(expected)) {
        QCOMPARE(serviceUrl, QStringLiteral("https://%1.test").arg(expected));
        QCOMPARE(caFile, QFileInfo(files.value(expected)).absolutePath() + QStringLiteral("/ca.pem"));
    } else {
        QCOMPARE(serviceUrl, QStringLiteral("https://127.0.0.1:8443"));
    }
}

void TestConfig::readsFile()
{
    // The text covers the syntax the reader must cope with: both comment signs, spaces around "=",
    // a quoted value, and a comma that stays part of the address instead of splitting it into a
    // list. The commented-out privacy line must not win over the real one below it.
    writeIni(
        QStringLiteral("; deployment\n"
                       "[service]\n"
                       "url=https://chat.example.test:9443/\n"
                       "qr_base=https://chat.example.test/qr\n"
                       "[ice]\n"
                       "stun_url=stun:stun.example.test:3478\n"
                       "turn_url=turn:relay.example.test:3478\n"
                       "turn_user=abc123def\n"
                       "turn_credential=s3cr3tpassw\n"
                       "[pages]\n"
                       "service_center=https://help.example.test/a,b\n"
                       "agreement = \"https://example.test/agreement\"\n"
                       "# privacy=https://commented.out\n"
                       "privacy=https://example.test/privacy\n"
                       "[security]\n"
                       "public_key=keys/service.pem\n"
                       "ca_file=/etc/kavrel/ca.pem\n"));

    // A trailing slash on the host does not double the one before "service";
    // the landing base always ends in "/".
    QCOMPARE(Config::serviceUrl(), QStringLiteral("https://chat.example.test:9443"));
    QCOMPARE(Config::socketUrl(), QStringLiteral("wss://chat.example.test:9443/service"));
    QCOMPARE(Config::qrBase(), QStringLiteral("https://chat.example.test/qr/"));
    QCOMPARE(Config::serviceCenterUrl(), QStringLiteral("https://help.example.test/a,b"));
    QCOMPARE(Config::agreementUrl(), QStringLiteral("https://example.test/agreement"));
    QCOMPARE(Config::privacyUrl(), QStringLiteral("https://example.test/privacy"));
    // A relative path in the file is taken from the file's own folder.
    QCOMPARE(Config::publicKeyPath(), m_dir.filePath(QStringLiteral("settings/keys/service.pem")));
    QCOMPARE(Config::caFile(), QStringLiteral("/etc/kavrel/ca.pem"));

    const QVariantList ice = Config::iceServers();
    QCOMPARE(ice.at(0).toMap().value("url").toString(), QStringLiteral("stun:stun.example.test:3478"));
    QCOMPARE(ice.at(1).toMap(), (QVariantMap{{"url", "turn:relay.example.test:3478"},
                                             {"username", "abc123def"},
                                             {"credential", "s3cr3tpassw"}}));
}

// Keeps the example file in step with the built-in defaults: a value changed in one place and not
// in the other fails here.
void TestConfig::exampleFileGivesDefaults()
{
    const QString example = qEnvironmentVariable("KAVREL_SOURCE_DIR") + QStringLiteral("/kavrel.ini.example");
    if (!QFile::exists(example))
        QSKIP("source folder not known");
    // Read while KAVREL_SETTINGS still names the missing file, so these are the built-in values.
    // init has cleared the overriding variables; one left set would hide the example's value in
    // both readings and the comparison would prove nothing.
    QStringList defaults;
    for (const Setting &s : kSettings)
        defaults << s.read();
    qputenv("KAVREL_SETTINGS", example.toUtf8());
    Config::reload();
    QCOMPARE(Config::settingsFile(), QFileInfo(example).absoluteFilePath());
    for (int i = 0; i < int(std::size(kSettings)); ++i)
        QCOMPARE(kSettings[i].read(), defaults.at(i));
}

void TestConfig::environmentWins_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("envValue");
    QTest::addColumn<QString>("expected");

    const QString cwd = QDir::currentPath();
    // In kSettings order and at least as long as that table. The values are already in the form
    // the readers return, such as the QR base with its closing slash, so the same text serves as
    // input and expected result.
    const QStringList values{"https://env.test:1",  "https://env.test/qr/",
                             "stun:env.test:1",     "turn:env.test:3478",
                             "envuser01",           "envcred0001",
                             "https://env.test/sc", "https://env.test/ag",
                             "https://env.test/pr", "/opt/env/public.pem",
                             "/opt/env/ca.pem",     "test",
                             "127.0.0.1"};
    for (int i = 0; i < int(std::size(kSettings)); ++i)
        QTest::newRow(kSettings[i].env) << i << values.at(i) << values.at(i);
    // A relative path from the environment is taken from the working folder.
    QTest::newRow("relative public key") << 9 << "rel/pub.pem" << cwd + "/rel/pub.pem";
    QTest::newRow("relative ca file") << 10 << "ca.pem" << cwd + "/ca.pem";
    QTest::newRow("call media in any case") << 11 << "Test" << "test";
    // Commas and runs of spaces both separate addresses; the reader in kSettings joins the parts
    // again with single spaces.
    QTest::newRow("local addresses split") << 12 << "127.0.0.1, ::1  127.0.0.2" << "127.0.0.1 ::1 127.0.0.2";
}

void TestConfig::environmentWins()
{
    QFETCH(int, index);
    QFETCH(QString, envValue);
    QFETCH(QString, expected);
    const Setting &s = kSettings[index];

    writeIni(QStringLiteral("[%1]\n%2=from-file\n").arg(QLatin1String(s.group), QLatin1String(s.key)));
    // Tests for containment, not equality, because some readers reshape the value: the QR base
    // gains a closing slash and a relative key path gains the folder of the ini file.
    QVERIFY(s.read().contains(QStringLiteral("from-file")));

    // Set but empty does not override.
    qputenv(s.env, QByteArray());
    Config::reload();
    QVERIFY(s.read().contains(QStringLiteral("from-file")));

    qputenv(s.env, envValue.toUtf8());
    // Values are read once: the change shows only after a reload.
    QVERIFY(s.read().contains(QStringLiteral("from-file")));
    Config::reload();
    QCOMPARE(s.read(), expected);
}

// The settings that are not text: relay-only and the ring time-out, from the file and
// from the environment, with what is not understood taken as the default.
void TestConfig::switchesAndCounts_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("relayEnv");
    QTest::addColumn<QByteArray>("ringEnv");
    QTest::addColumn<bool>("relayOnly");
    QTest::addColumn<int>("ringSeconds");
    // An empty byte array leaves the file's value in force, since a variable that is set but empty
    // does not override.
    QTest::newRow("file") << "[ice]\nrelay_only = true\n[calls]\nring_timeout = 25\n" << QByteArray() << QByteArray()
                          << true << 25;
    QTest::newRow("environment wins") << "[ice]\nrelay_only = true\n[calls]\nring_timeout = 25\n" << QByteArray("no")
                                      << QByteArray("3") << false << 3;
    QTest::newRow("yes, in any case") << "" << QByteArray("Yes") << QByteArray() << true << 60;
    QTest::newRow("not understood") << "[ice]\nrelay_only = sometimes\n[calls]\nring_timeout = soon\n" << QByteArray()
                                    << QByteArray() << false << 60;
    // A ring time-out of 0 is a valid number but not a usable one, so it gives the default of 60
    // just as "soon" does.
    QTest::newRow("not above zero") << "" << QByteArray() << QByteArray("0") << false << 60;
}

void TestConfig::switchesAndCounts()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, relayEnv);
    QFETCH(QByteArray, ringEnv);
    QFETCH(bool, relayOnly);
    QFETCH(int, ringSeconds);
    writeIni(file);
    // These two variables are not in kSettings, so cleanup unsets them by name. writeIni has
    // already reloaded, but that was before they were set, hence the second reload.
    qputenv("KAVREL_ICE_RELAY_ONLY", relayEnv);
    qputenv("KAVREL_CALL_RING_TIMEOUT", ringEnv);
    Config::reload();
    QCOMPARE(Config::iceRelayOnly(), relayOnly);
    QCOMPARE(Config::callRingSeconds(), ringSeconds);
}

void TestConfig::socketUrl_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("socket");
    QTest::newRow("https") << "https://host.test:8443"
                           << "wss://host.test:8443/service";
    QTest::newRow("trailing slashes") << "https://host.test//"
                                      << "wss://host.test/service";
    QTest::newRow("path prefix") << "https://host.test/im"
                                 << "wss://host.test/im/service";
    QTest::newRow("plain http") << "http://127.0.0.1:8080"
                                << "ws://127.0.0.1:8080/service";
    QTest::newRow("upper-case scheme") << "HTTPS://host.test"
                                       << "wss://host.test/service";
}

void TestConfig::socketUrl()
{
    QFETCH(QString, service);
    QFETCH(QString, socket);
    qputenv("KAVREL_SERVICE_URL", service.toUtf8());
    Config::reload();
    QCOMPARE(Config::socketUrl(), socket);
}

void TestConfig::secretsStayOutOfLogs()
{
    const QString user = QStringLiteral("relayuser");
    const QString secret = QStringLiteral("k8s7d6f5g4h");
    const QString urlPassword = QStringLiteral("pw4url0nly");
    g_messages.clear();
    // Installed before the first reload, so messages from both reloads and from describe are
    // collected.
    qInstallMessageHandler(collect);

    // The three private values come in by different ways: the user name from the file, a password
    // inside the service address, and the credential from the environment.
    writeIni(QStringLiteral("[ice]\nturn_user=%1\n[service]\nurl=https://admin:%2@host.test\n").arg(user, urlPassword));
    qputenv("KAVREL_TURN_CREDENTIAL", secret.toUtf8());
    Config::reload();
    QCOMPARE(Config::turnCredential(), secret); // read, and so through every logging path
    const QString summary = Config::describe();
    qInstallMessageHandler(nullptr);

    QVERIFY(!summary.contains(secret));
    QVERIFY(!summary.contains(user));
    QVERIFY(!summary.contains(urlPassword));
    // The summary still has to be useful: it tells that a credential is set without showing it,
    // and keeps the host while leaving out the password in front of it.
    QVERIFY(summary.contains(QStringLiteral("turn_credential=(set)")));
    QVERIFY(summary.contains(QStringLiteral("host.test")));
    QVERIFY(summary.contains(Config::settingsFile()));
    for (const QString &message : std::as_const(g_messages))
        QVERIFY2(!message.contains(secret) && !message.contains(urlPassword), qPrintable(message));
}

// Creates a QCoreApplication, which applicationDirPath needs, without requiring a display.
QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
