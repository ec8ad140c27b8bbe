// The backend configuration: which project URLs are accepted (a bearer token must never travel in
// the clear), the built-in defaults and their overrides from the environment.
#include "account/AppServices.h"
#include "account/BackendClient.h"

#include <QProcess>
#include <QtTest>

#include <cstdio>

// Each slot checks one side of the configuration: the project URL rule on its own, the printed
// configuration of a child process run with a chosen environment, and the one backend client built
// from that configuration.
class TestAppServices : public QObject
{
    Q_OBJECT
private slots:
    void projectURLRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("accepted"); // the URL as used, or empty when refused
        QTest::newRow("https host") << "https://abcdefgh.example.co" << "https://abcdefgh.example.co";
        QTest::newRow("https with trailing slash") << "https://abcdefgh.example.co/" << "https://abcdefgh.example.co";
        QTest::newRow("https with port") << "https://backend.example:8443" << "https://backend.example:8443";
        QTest::newRow("upper case") << "HTTPS://Backend.Example" << "https://backend.example";
        // Plain http is accepted only for loopback hosts: any 127.x.x.x address, localhost and
        // [::1], each with or without a port.
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:54321" << "http://127.0.0.1:54321";
        QTest::newRow("http to 127.8.9.10") << "http://127.8.9.10" << "http://127.8.9.10";
        QTest::newRow("http to localhost") << "http://localhost:8000" << "http://localhost:8000";
        QTest::newRow("http to ::1") << "http://[::1]:9999" << "http://[::1]:9999";
        QTest::newRow("http to another host") << "http://backend.example" << QString();
        QTest::newRow("http to a private address") << "http://192.168.1.10" << QString();
        QTest::newRow("http to a name that starts like loopback") << "http://127.0.0.1.example.com" << QString();
        QTest::newRow("http to a name that starts like localhost") << "http://localhost.example.com" << QString();
        QTest::newRow("http to a mapped IPv4 address") << "http://[::ffff:10.0.0.1]" << QString();
        QTest::newRow("other scheme") << "ftp://backend.example" << QString();
        // Only scheme, host and port may be given: a path, query, fragment or user name refuses
        // the URL even over https.
        QTest::newRow("with a path") << "https://backend.example/rest/v1" << QString();
        QTest::newRow("with a query") << "https://backend.example?x=1" << QString();
        QTest::newRow("with a fragment") << "https://backend.example#top" << QString();
        QTest::newRow("with credentials") << "https://user:pw@backend.example" << QString();
        QTest::newRow("no host") << "https://" << QString();
        QTest::newRow("not a URL") << "backend example" << QString();
        QTest::newRow("empty") << "" << QString();
    }
    // Exactly one of url and error is set. A refused text's message opens with a fixed prefix
    // quoting the text as given, so even "backend example" and the empty string appear in it.
    void projectURLRules()
    {
        QFETCH(QString, text);
        QFETCH(QString, accepted);
        const ProjectURLCheck check = checkProjectURL(text);
        QCOMPARE(check.url.toString(), accepted);
        // An empty error goes with an accepted URL and a non-empty error with a refusal, so a
        // check that set both or neither fails here.
        QCOMPARE(check.error.isEmpty(), !accepted.isEmpty());
        if (!accepted.isEmpty())
            QVERIFY(check.url.isValid());
        else
            QVERIFY(check.error.startsWith(QStringLiteral("The project URL “%1” (QUORVEL_PROJECT_URL) ").arg(text)));
    }

    // Pins the complete wording for two kinds of refusal, one about the scheme and one about a
    // path; the data rows above check only the prefix.
    void refusalsSayWhy()
    {
        QCOMPARE(checkProjectURL("http://backend.example").error,
                 QStringLiteral("The project URL “http://backend.example” (QUORVEL_PROJECT_URL) must use https; plain "
                                "http is only allowed to this machine."));
        QCOMPARE(checkProjectURL("https://backend.example/x").error,
                 QStringLiteral("The project URL “https://backend.example/x” (QUORVEL_PROJECT_URL) must name only "
                                "the scheme and the host, without a path."));
    }

    void configurationFromTheEnvironment_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("output");
        QTest::newRow("built-in defaults")
            << QStringList{}
            << "ok https://backend.quorvel.invalid sb_publishable_quorvelPlaceholderKey0000000000 "
               "TODO-set-QUORVEL_GOOGLE_CLIENT_ID.apps.googleusercontent.com "
               "https://backend.quorvel.invalid/functions/v1/polar-billing "
               "https://accounts.google.com/o/oauth2/v2/auth https://oauth2.googleapis.com/token";
        QTest::newRow("overrides")
            << QStringList{"QUORVEL_PROJECT_URL=http://127.0.0.1:5555", "QUORVEL_PUBLISHABLE_KEY=sb_publishable_override",
                           "QUORVEL_GOOGLE_CLIENT_ID=123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com"}
            << "ok http://127.0.0.1:5555 sb_publishable_override "
               "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com "
               "http://127.0.0.1:5555/functions/v1/polar-billing "
               "https://accounts.google.com/o/oauth2/v2/auth https://oauth2.googleapis.com/token";
        // The two Google endpoints accept plain http to this machine like the project URL, and
        // unlike it they may carry a path such as /o/auth or /token.
        QTest::newRow("a stand-in of Google on this machine")
            << QStringList{"QUORVEL_GOOGLE_AUTHORIZATION_URL=http://127.0.0.1:7000/o/auth",
                           "QUORVEL_GOOGLE_TOKEN_URL=http://localhost:7000/token"}
            << "ok https://backend.quorvel.invalid sb_publishable_quorvelPlaceholderKey0000000000 "
               "TODO-set-QUORVEL_GOOGLE_CLIENT_ID.apps.googleusercontent.com "
               "https://backend.quorvel.invalid/functions/v1/polar-billing "
               "http://127.0.0.1:7000/o/auth http://localhost:7000/token";
        QTest::newRow("token endpoint in plain http elsewhere")
            << QStringList{"QUORVEL_GOOGLE_TOKEN_URL=http://oauth.example/token"}
            << "error The Google token endpoint “http://oauth.example/token” (QUORVEL_GOOGLE_TOKEN_URL) must use "
               "https; plain http is only allowed to this machine.";
        // An endpoint with a query is refused with its own wording, which also names a user name
        // and a fragment.
        QTest::newRow("authorisation endpoint with a query")
            << QStringList{"QUORVEL_GOOGLE_AUTHORIZATION_URL=https://accounts.example/auth?x=1"}
            << "error The Google authorisation endpoint “https://accounts.example/auth?x=1” "
               "(QUORVEL_GOOGLE_AUTHORIZATION_URL) must not carry a user name, a query or a fragment.";
        QTest::newRow("plain http elsewhere")
            << QStringList{"QUORVEL_PROJECT_URL=http://backend.example"}
            << "error The project URL “http://backend.example” (QUORVEL_PROJECT_URL) must use https; plain http is "
               "only allowed to this machine.";
        // A carriage return and line feed inside the key break the one-word, printable-ASCII rule,
        // so the whole configuration is reported as an error.
        QTest::newRow("key with a line break")
            << QStringList{"QUORVEL_PUBLISHABLE_KEY=key\r\nX-Injected: 1"}
            << "error The publishable key (QUORVEL_PUBLISHABLE_KEY) must be one word of printable ASCII characters.";
        QTest::newRow("malformed client identifier")
            << QStringList{"QUORVEL_GOOGLE_CLIENT_ID=my-client"}
            << "error The Google client identifier (QUORVEL_GOOGLE_CLIENT_ID) must look like "
               "“123456789012-abc….apps.googleusercontent.com”.";
    }
    void configurationFromTheEnvironment()
    {
        // The configuration is read once per process: each case runs in a process of its own.
        QFETCH(QStringList, environment);
        QFETCH(QString, output);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // All five variables are removed from the inherited environment, so a row that sets none
        // of them sees the built-in defaults, whatever the shell running the tests has set.
        for (const char *name : {"QUORVEL_PROJECT_URL", "QUORVEL_PUBLISHABLE_KEY", "QUORVEL_GOOGLE_CLIENT_ID",
                                 "QUORVEL_GOOGLE_AUTHORIZATION_URL", "QUORVEL_GOOGLE_TOKEN_URL"})
            env.remove(name);
        // section splits only at the first '=': the name is what comes before it and the value is
        // everything after it, so a value that itself contains '=' stays whole.
        for (const QString &pair : environment)
            env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        // This flag makes main print the configuration and return instead of running the test
        // slots.
        env.insert("QUORVEL_TEST_PRINT_CONFIGURATION", "1");
        child.setProcessEnvironment(env);
        // The child is this same test executable, started without arguments.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        // The child exits with 0 for error rows too, because main returns 0 after printing either
        // kind of line. The verdict is in the output alone.
        QCOMPARE(child.exitCode(), 0);
        // trimmed removes the newline that printf adds after the line.
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), output);
    }

    // backendClient hands back the same object on every call, and that object holds the URL and
    // key read from the configuration.
    void oneClientForTheProcess()
    {
        BackendClient &client = backendClient();
        QCOMPARE(&client, &backendClient());
        QCOMPARE(client.projectURL(), projectURL());
        QCOMPARE(client.publishableKey(), publishableKey());
    }
};

// main chooses the role: with the print flag set it prints one line and leaves before QTest
// starts; otherwise it runs the slots on the arguments given.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("QUORVEL_TEST_PRINT_CONFIGURATION")) {
        // configurationError gives an optional message. When it is set, the line is "error " plus
        // that message and none of the accessors is printed.
        const auto error = configurationError();
        const QString line = error ? "error " + *error
                                   : QStringList{"ok", projectURL().toString(), publishableKey(), googleClientID(),
                                                 billingFunctionURL().toString(),
                                                 googleAuthorizationEndpoint().toString(),
                                                 googleTokenEndpoint().toString()}
                                         .join(' ');
        // The parent reads this line from the child's standard output.
        std::printf("%s\n", qPrintable(line));
        return 0;
    }
    TestAppServices test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appservices.moc"
