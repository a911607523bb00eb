// The command line and the "FWH_" environment variables.
//
// The command line, the "FWH_" environment variables and the hand-over
// message to a running instance.
//
// Input: NUL-separated arguments; an argument of the form "%NAME=VALUE"
// becomes an environment variable instead. The whole input is also read as
// a hand-over message.

#include <QProcessEnvironment>
#include <QStringList>

#include "appframe/commandlineoptions.h"
#include "appframe/commandlineparametererror.h"

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);

    QProcessEnvironment env;
    QStringList args {QStringLiteral("fernwhistle-headless")};
    for (const QByteArray &piece : input.split('\0'))
    {
        const QString text = QString::fromUtf8(piece);
        const qsizetype eq = text.indexOf(u'=');
        if (text.startsWith(u'%') && (eq > 1))
            env.insert(text.mid(1, (eq - 1)), text.mid(eq + 1));
        else
            args.append(text);
    }

    try
    {
        const CommandLineOptions fromEnv {env};
        FUZZ_CHECK((fromEnv.webuiPort == -1) || ((fromEnv.webuiPort >= 1) && (fromEnv.webuiPort <= 65535)));
        FUZZ_CHECK((fromEnv.torrentingPort == -1) || ((fromEnv.torrentingPort >= 1) && (fromEnv.torrentingPort <= 65535)));
        (void)fromEnv.forwardedArguments();
    }
    catch (const CommandLineParameterError &error)
    {
        FUZZ_CHECK(!error.message().isEmpty());
    }

    try
    {
        const CommandLineOptions options = parseArguments(args);
        FUZZ_CHECK((options.webuiPort == -1) || ((options.webuiPort >= 1) && (options.webuiPort <= 65535)));
        FUZZ_CHECK((options.torrentingPort == -1) || ((options.torrentingPort >= 1) && (options.torrentingPort <= 65535)));
        FUZZ_CHECK(options.sources.size() < args.size());
        (void)options.forwardedArguments();
    }
    catch (const CommandLineParameterError &error)
    {
        FUZZ_CHECK(!error.message().isEmpty());
    }

    for (const QString &arg : std::as_const(args))
        (void)stripQuotes(arg, u"'\"");

    // The hand-over to a running instance keeps every argument whole; a
    // message from outside decodes to something, whatever it holds.
    QStringList nonEmpty = args;
    nonEmpty.removeAll(QString());
    FUZZ_CHECK(decodeForwardedArguments(encodeForwardedArguments(nonEmpty)) == nonEmpty);
    (void)decodeForwardedArguments(QString::fromUtf8(input));
    return 0;
}
