/*
 * Turns the command line into one request for the program and strips the toolkit's own options
 * from it. read() looks for --help or -h, then --version, anywhere on the line, then for any other
 * argument that begins with a dash, and only then takes the first remaining argument as an
 * address. withoutToolkitOptions() removes Qt's options the way the application object would, so
 * read() can judge argv before that object exists.
 */
#include "app/StartArguments.h"

StartArguments StartArguments::read(const QStringList &arguments)
{
    // The program's name goes; with nothing after it, the result stays a plain run with no
    // address.
    const QStringList given = arguments.mid(1);
    StartArguments result;
    if (given.contains(QLatin1String("--help")) || given.contains(QLatin1String("-h"))) {
        result.request = Request::help;
        return result;
    }
    if (given.contains(QLatin1String("--version"))) {
        result.request = Request::version;
        return result;
    }
    // Checked before the address, so `quorvel x -style` is refused with "-style" even though an
    // address comes first.
    for (const QString &argument : given) {
        // No address begins with a dash: its scheme begins with a letter.
        if (argument.startsWith(QLatin1Char('-'))) {
            result.request = Request::unknownOption;
            result.option = argument;
            return result;
        }
    }
    if (given.isEmpty())
        return result;
    // `quorvel <url>`: the desktop hands over an address of the sign-in's callback scheme.
    const QUrl url(given.first(), QUrl::StrictMode);
    // A word such as "foo" parses as a valid relative address, but it has no scheme, so it is
    // refused.
    if (!url.isValid() || url.scheme().isEmpty()) {
        result.request = Request::malformedAddress;
        return result;
    }
    result.url = url;
    return result;
}

QStringList StartArguments::withoutToolkitOptions(const QStringList &arguments)
{
    // Qt's own, and those of its X11 platform; "--name" counts as "-name".
    static const QStringList withValue{"platform", "platformpluginpath", "platformtheme", "plugin",
                                       "qwindowgeometry", "geometry", "qwindowtitle", "title",
                                       "qwindowicon", "icon", "session", "display", "name",
                                       "visual", "style", "stylesheet"};
    static const QStringList alone{"reverse", "widgetcount", "testability", "nograb", "dograb", "sync"};
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Index 0 is the program's name, and it is always kept.
        if (i == 0 || !argument.startsWith(QLatin1Char('-'))) {
            kept << argument;
            continue;
        }
        // "--style=Fusion" gives "style", which is dropped whole; "-display :1" gives "display",
        // and the ":1" after it is skipped as its value.
        const QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1).section(QLatin1Char('='), 0, 0);
        if (withValue.contains(name)) {
            if (!argument.contains(QLatin1Char('=')))
                ++i; // its value follows
        } else if (!alone.contains(name) && name != QLatin1String("qmljsdebugger")) {
            kept << argument;
        }
    }
    return kept;
}

QString StartArguments::usage()
{
    return QStringLiteral(
        "Usage: quorvel [ADDRESS]\n"
        "Answers the question under the mouse pointer: a global shortcut (by default Ctrl+Alt+Super,\n"
        "held together) opens the answer window, and Enter there answers what the pointer is on.\n"
        "Quorvel stays in the system tray; starting it again brings its main window forward.\n"
        "\n"
        "  ADDRESS    a sign-in callback address, which the desktop hands to the running Quorvel\n"
        "  --help     show this help and end\n"
        "  --version  show the version and end\n"
        "\n"
        "QUORVEL_PROJECT_URL, QUORVEL_PUBLISHABLE_KEY and QUORVEL_GOOGLE_CLIENT_ID in the environment\n"
        "name the backend and the Google client for one run, in place of the built-in ones.\n");
}

QString StartArguments::version()
{
    // QUORVEL_VERSION is joined to the literal at compile time, so it must expand to a string
    // literal.
    return QStringLiteral("Quorvel " QUORVEL_VERSION "\n");
}
