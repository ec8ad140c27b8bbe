#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// What the command line asks of `quorvel`: to run (handing an address over to the running
// instance, when one is given), to show its usage or its version, or nothing it understands.
struct StartArguments
{
    enum class Request { run, help, version, unknownOption, malformedAddress };

    Request request = Request::run;
    std::optional<QUrl> url; // run: the address to hand over
    QString option;          // unknownOption: the first one not understood

    // `arguments` as QCoreApplication::arguments() gives them, the program's name first. --help
    // and --version win over anything else on the line, so they can be read before Qt has taken
    // its own options out.
    static StartArguments read(const QStringList &arguments);

    // `arguments` without the toolkit's own options (-platform xcb, -display :1, -style=Fusion…),
    // as the application object takes them out: for reading the line before there is one.
    static QStringList withoutToolkitOptions(const QStringList &arguments);

    static QString usage();
    static QString version();
};
