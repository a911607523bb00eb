#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "foundation/path.h"

class QProcessEnvironment;

// The parsed command line on top of the "FWH_" environment variables.
struct CommandLineOptions
{
    explicit CommandLineOptions(const QProcessEnvironment &env);

    QStringList forwardedArguments() const;

    bool help = false;
    bool relativeFastresume = false;
    bool skipHashCheck = false;
    bool sequential = false;
    bool firstAndLast = false;
    bool version = false;
    bool daemon = false;
    int webuiPort = -1;
    int torrentingPort = -1;
    std::optional<bool> addPaused;
    std::optional<bool> skipDialog;
    QStringList sources;
    Path profile;
    QString configuration;
    Path savePath;
    QString category;
    QString unknownOption;
};

// Throws CommandLineParameterError. The first element is the program name.
CommandLineOptions parseArguments(const QStringList &args);

// The forwarded arguments as one message to the running instance, and
// back: '%' and '|' within an argument are written "%25" and "%7C", and the
// arguments are joined by '|'. Empty pieces are dropped when read.
QString encodeForwardedArguments(const QStringList &args);
QStringList decodeForwardedArguments(const QString &message);

QString buildUsageText(const QString &programName);
void printUsage(const QString &programName);
QString wrapUsageText(const QString &text, int initialIndentation, int wrapAtColumn);
QString stripQuotes(const QString &text, QStringView quotes);
