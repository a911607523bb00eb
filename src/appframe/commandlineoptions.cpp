/*
 * Turns environment variables and command-line arguments into a CommandLineOptions value, and
 * prints the usage text for the same options. Small constant option objects hold each name once
 * and derive the long form, the variable name and the help line from it. parseArguments() first
 * fills the result from the environment, then lets arguments overwrite it, so the command line
 * wins. Malformed values throw CommandLineParameterError, while an unrecognised option is recorded
 * in unknownOption. forwardedArguments() lists the settings that concern added torrents, and the
 * encode and decode functions turn such a list into one string and back.
 */
#include "commandlineoptions.h"

#include <cstdio>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcessEnvironment>

#include "foundation/global.h"
#include "commandlineparametererror.h"

namespace
{
    const int USAGE_INDENTATION = 4;
    const int USAGE_TEXT_COLUMN = 27;
    const int WRAP_AT_COLUMN = 80;
    const QString QUOTE_CHARACTERS = u"'\""_qs;

    // The optional must hold a value, as dereferencing an empty one is undefined;
    // forwardedArguments() checks has_value() before both calls.
    QString optionalToText(const std::optional<bool> &value)
    {
        return (*value) ? u"1"_qs : u"0"_qs;
    }

    // Text can be neither true nor false: "yes" fails this test and isFalseText() alike, so
    // callers need a third outcome, which for them is an exception.
    bool isTrueText(const QString &value)
    {
        return (value == u"1") || (value.toUpper() == u"TRUE");
    }

    bool isFalseText(const QString &value)
    {
        return (value == u"0") || (value.toUpper() == u"FALSE");
    }

    QString environmentSyntaxError(const QString &name, const QString &valueForm)
    {
        return QCoreApplication::translate("QObject", "Parameter '%1' must follow syntax '%1=%2'"
                , "e.g. Parameter '--add-paused' must follow syntax '--add-paused=<true|false>'")
            .arg(name, valueForm);
    }

    // Puts 4 spaces before the form and pads it to 27 characters, so help text starts after 31.
    // leftJustified() does not cut longer text, so a form over 27 would push its help text out of
    // line; --skip-dialog=<true|false> takes 26 and leaves one space.
    QString usageColumn(const QString &usageForm)
    {
        return QString(USAGE_INDENTATION, u' ') + usageForm.leftJustified(USAGE_TEXT_COLUMN, u' ');
    }

    // The subclasses add matches() and the value readers without virtual functions, so each call
    // is bound to the declared type of the constant. The options therefore cannot be handled in a
    // loop over CliOption pointers.
    class CliOption
    {
    public:
        constexpr CliOption(const char *name, const char shortLetter = 0)
            : m_name {name}
            , m_shortLetter {shortLetter}
        {
        }

        QString longForm() const
        {
            return u"--"_qs + QLatin1String(m_name);
        }

        QString shortForm() const
        {
            return u"-"_qs + QLatin1Char(m_shortLetter);
        }

        bool hasShortForm() const
        {
            return m_shortLetter != 0;
        }

        // The variable follows from the long name: add-paused becomes FWH_ADD_PAUSED. Renaming an
        // option therefore renames its variable too.
        QString envVarName() const
        {
            return u"FWH_"_qs + QString::fromLatin1(m_name).toUpper().replace(u'-', u'_');
        }

    private:
        // Only the pointer is kept, so the text must outlive the object, as the string literals
        // used below do. It carries no leading dashes, because envVarName() would turn them into
        // underscores.
        const char *m_name;
        // Zero means there is no short form. shortForm() does not check this, so ask
        // hasShortForm() first.
        char m_shortLetter;
    };

    class CliFlag : public CliOption
    {
    public:
        using CliOption::CliOption;

        // The comparison is exact, so --daemon=1 does not match and ends up in unknownOption.
        bool matches(const QString &arg) const
        {
            return (arg == longForm())
                || (hasShortForm() && (arg.size() == 2) && (arg == shortForm()));
        }

        // Unset, empty, 0 and FALSE in either letter case give false. Arguments can only set a
        // flag to true, so one switched on here cannot be switched off from the command line.
        bool valueFromEnvironment(const QProcessEnvironment &env) const
        {
            const QString value = env.value(envVarName());
            if (value.isEmpty() || isFalseText(value))
                return false;
            if (isTrueText(value))
                return true;
            // a flag the user meant to set must not stay off unnoticed
            throw CommandLineParameterError(environmentSyntaxError(envVarName(), u"<true|false>"_qs));
        }

        QString helpLine() const
        {
            return usageColumn(hasShortForm() ? (shortForm() + u" | " + longForm()) : longForm());
        }
    };

    class CliTextOption : public CliOption
    {
    public:
        using CliOption::CliOption;

        // The equals sign is part of the test: a bare --profile does not match and is reported as
        // unknown, and a longer option name that merely begins with this one is not taken by
        // mistake.
        bool matches(const QString &arg) const
        {
            return arg.startsWith(longForm() + u'=');
        }

        QString valueOf(const QString &arg) const
        {
            return valueOf(arg, syntaxError(u"<value>"_qs));
        }

        QString valueFromEnvironment(const QProcessEnvironment &env) const
        {
            const QString value = env.value(envVarName());
            return value.isEmpty() ? QString() : stripQuotes(value, QUOTE_CHARACTERS);
        }

        QString helpLine(const QString &valueName) const
        {
            return usageColumn(longForm() + u"=<" + valueName + u'>');
        }

    protected:
        // The split must give exactly two parts: --category= passes with an empty value, while
        // --category=a=b gives three parts and throws. The caller supplies the message so that
        // CliNumberOption can ask for an integer instead.
        QString valueOf(const QString &arg, const QString &errorMessage) const
        {
            const QStringList parts = arg.split(u'=');
            if (parts.size() != 2)
                throw CommandLineParameterError(errorMessage);
            return stripQuotes(parts[1], QUOTE_CHARACTERS);
        }

        QString syntaxError(const QString &valueForm) const
        {
            return QCoreApplication::translate("QObject", "Parameter '%1' must follow syntax '%1=%2'"
                    , "e.g. Parameter '--webui-port' must follow syntax '--webui-port=value'")
                .arg(longForm(), valueForm);
        }
    };

    class CliNumberOption : public CliTextOption
    {
    public:
        using CliTextOption::CliTextOption;

        // Hides both valueOf() overloads of the base class, hence the qualified call below. Text
        // that is not a decimal number and a number too large for int end in the same message; the
        // port range is checked by portFromArgument().
        int valueOf(const QString &arg) const
        {
            const QString error = QCoreApplication::translate("QObject", "Parameter '%1' must follow syntax '%1=%2'"
                    , "e.g. Parameter '--webui-port' must follow syntax '--webui-port=<value>'")
                .arg(longForm(), u"<integer value>"_qs);
            bool ok = false;
            const int value = CliTextOption::valueOf(arg, error).toInt(&ok, 10);
            if (!ok)
                throw CommandLineParameterError(error);
            return value;
        }

        // -1 when not set; text that is no number counts as out of range
        std::optional<int> valueFromEnvironment(const QProcessEnvironment &env) const
        {
            const QString value = env.value(envVarName());
            if (value.isEmpty())
                return -1;
            bool ok = false;
            const int number = value.toInt(&ok, 10);
            // Kept apart from -1 so that portFromEnvironment() can reject bad text yet accept an
            // unset variable.
            if (!ok)
                return std::nullopt;
            return number;
        }
    };

    // Has three outcomes: true, false, and no value when the user gave none. The empty state lets
    // forwardedArguments() leave the setting out instead of sending a choice nobody made.
    class CliTriState : public CliOption
    {
    public:
        constexpr CliTriState(const char *name, const bool defaultValue)
            : CliOption(name)
            , m_defaultValue {defaultValue}
        {
        }

        // Compares the text before the first '=', which is the whole argument when there is none,
        // so --add-paused and --add-paused=false both match.
        bool matches(const QString &arg) const
        {
            return arg.section(u'=', 0, 0) == longForm();
        }

        // A bare --add-paused gives m_defaultValue. --add-paused= has an empty second part, which
        // is neither true nor false text, so it throws, unlike an empty environment variable.
        std::optional<bool> valueOf(const QString &arg) const
        {
            const QStringList parts = arg.split(u'=');
            if (parts.size() == 1)
                return m_defaultValue;
            if (parts.size() == 2)
            {
                if (isTrueText(parts[1]))
                    return true;
                if (isFalseText(parts[1]))
                    return false;
            }
            throw CommandLineParameterError(QCoreApplication::translate("QObject", "Parameter '%1' must follow syntax '%1=%2'"
                    , "e.g. Parameter '--add-paused' must follow syntax '--add-paused=<true|false>'")
                .arg(longForm(), u"<true|false>"_qs));
        }

        std::optional<bool> valueFromEnvironment(const QProcessEnvironment &env) const
        {
            // The fallback -1 separates an undefined variable from one defined as empty: the first
            // gives no value, the second counts like the bare option and gives m_defaultValue.
            const QString value = env.value(envVarName(), u"-1"_qs);
            if (value.isEmpty())
                return m_defaultValue;
            if (value == u"-1")
                return std::nullopt;
            if (isTrueText(value))
                return true;
            if (isFalseText(value))
                return false;
            throw CommandLineParameterError(environmentSyntaxError(envVarName(), u"<true|false>"_qs));
        }

        QString helpLine() const
        {
            return usageColumn(longForm() + u"=<true|false>");
        }

    private:
        bool m_defaultValue;
    };

    // A new option has to be wired up in several places: its constant here, a branch in
    // parseArguments(), a row in buildUsageText() and, if a variable may set it, an initialiser in
    // the constructor. Help and version have no such initialiser and work from the command line
    // only.
    constexpr const CliFlag HELP_OPTION {"help", 'h'};
    constexpr const CliFlag VERSION_OPTION {"version", 'v'};
    constexpr const CliFlag DAEMON_OPTION {"daemon", 'd'};
    constexpr const CliNumberOption WEBUI_PORT_OPTION {"webui-port"};
    constexpr const CliNumberOption TORRENTING_PORT_OPTION {"torrenting-port"};
    constexpr const CliTextOption PROFILE_OPTION {"profile"};
    constexpr const CliTextOption CONFIGURATION_OPTION {"configuration"};
    constexpr const CliFlag RELATIVE_FASTRESUME {"relative-fastresume"};
    constexpr const CliTextOption SAVE_PATH_OPTION {"save-path"};
    constexpr const CliTriState PAUSED_OPTION {"add-paused", true};
    constexpr const CliFlag SKIP_HASH_CHECK_OPTION {"skip-hash-check"};
    constexpr const CliTextOption CATEGORY_OPTION {"category"};
    constexpr const CliFlag SEQUENTIAL_OPTION {"sequential"};
    constexpr const CliFlag FIRST_AND_LAST_OPTION {"first-and-last"};
    constexpr const CliTriState SKIP_DIALOG_OPTION {"skip-dialog", true};

    bool isValidPort(const int port)
    {
        return (port >= 1) && (port <= 65535);
    }

    QString invalidPortMessage(const QString &source)
    {
        return QCoreApplication::translate("QObject", "%1 must specify a valid port (1 to 65535).").arg(source);
    }

    // The environment is checked like the command line: a port stored
    // from an out-of-range value would silently wrap around.
    int portFromEnvironment(const CliNumberOption &option, const QProcessEnvironment &env)
    {
        const std::optional<int> port = option.valueFromEnvironment(env);
        // -1 passes as the mark of an unset port, whereas 0, 70000 and "abc" all throw.
        // portFromArgument() makes no such exception, since a port typed there was meant to be
        // used.
        if (!port || ((*port != -1) && !isValidPort(*port)))
            throw CommandLineParameterError(invalidPortMessage(option.envVarName()));
        return *port;
    }

    // Handed over, a relative path would be read against the running
    // instance's working folder.
    Path absolutePath(const QString &text)
    {
        // An empty path must stay empty, because forwardedArguments() reads that as no save path
        // given.
        if (text.isEmpty())
            return {};
        return Path(QFileInfo(text).absoluteFilePath());
    }

    int portFromArgument(const CliNumberOption &option, const QString &arg)
    {
        const int port = option.valueOf(arg);
        if (!isValidPort(port))
            throw CommandLineParameterError(invalidPortMessage(option.longForm()));
        return port;
    }

    // Tells options from sources. A name like --x.torrent, a lone dash and longer single-dash text
    // such as -abc count as sources; -x counts as an option and, with no flag using that letter,
    // becomes unknownOption.
    bool isOptionCandidate(const QString &arg)
    {
        return (arg.startsWith(u"--") && !arg.endsWith(u".torrent"))
            || (arg.startsWith(u'-') && (arg.size() == 2));
    }

    // The indentation passed on must equal the width usageColumn() produces, 4 + 27 = 31, so that
    // continuation lines start under the first word of the help text.
    QString usageRow(const QString &leftColumn, const QString &helpText)
    {
        return leftColumn + wrapUsageText(helpText, (USAGE_INDENTATION + USAGE_TEXT_COLUMN), WRAP_AT_COLUMN) + u'\n';
    }
}

// Supplies the starting values that parseArguments() then overwrites. A malformed flag, port or
// true/false variable throws from here, before a single argument is read.
CommandLineOptions::CommandLineOptions(const QProcessEnvironment &env)
    : relativeFastresume {RELATIVE_FASTRESUME.valueFromEnvironment(env)}
    , skipHashCheck {SKIP_HASH_CHECK_OPTION.valueFromEnvironment(env)}
    , sequential {SEQUENTIAL_OPTION.valueFromEnvironment(env)}
    , firstAndLast {FIRST_AND_LAST_OPTION.valueFromEnvironment(env)}
    , daemon {DAEMON_OPTION.valueFromEnvironment(env)}
    , webuiPort {portFromEnvironment(WEBUI_PORT_OPTION, env)}
    , torrentingPort {portFromEnvironment(TORRENTING_PORT_OPTION, env)}
    , addPaused {PAUSED_OPTION.valueFromEnvironment(env)}
    , skipDialog {SKIP_DIALOG_OPTION.valueFromEnvironment(env)}
    , profile {PROFILE_OPTION.valueFromEnvironment(env)}
    , configuration {CONFIGURATION_OPTION.valueFromEnvironment(env)}
    , savePath {absolutePath(SAVE_PATH_OPTION.valueFromEnvironment(env))}
    , category {CATEGORY_OPTION.valueFromEnvironment(env)}
{
}

// Ports, profile, configuration and daemon mode are left out, as they concern the process and not
// the torrents. Each setting is one string marked with @, placed ahead of the sources: category
// tv, sequential mode and one file give @category=tv, @sequential and the file's path.
QStringList CommandLineOptions::forwardedArguments() const
{
    QStringList result;

    if (!savePath.isEmpty())
        result.append(u"@savePath=" + savePath.data());

    if (addPaused.has_value())
        result.append(u"@addPaused=" + optionalToText(addPaused));

    if (skipHashCheck)
        result.append(u"@skipChecking"_qs);

    if (!category.isEmpty())
        result.append(u"@category=" + category);

    if (sequential)
        result.append(u"@sequential"_qs);

    if (firstAndLast)
        result.append(u"@firstLastPiecePriority"_qs);

    // An unset value adds no entry, while false is sent as 0, so the two stay distinguishable.
    if (skipDialog.has_value())
        result.append(u"@skipDialog=" + optionalToText(skipDialog));

    result += sources;

    return result;
}

CommandLineOptions parseArguments(const QStringList &args)
{
    CommandLineOptions result {QProcessEnvironment::systemEnvironment()};

    // Starts at 1 because the first entry is the program name. A repeated option overwrites its
    // earlier value, while sources accumulate in the order given.
    for (qsizetype i = 1; i < args.size(); ++i)
    {
        const QString &arg = args[i];

        if (!isOptionCandidate(arg))
        {
            const QFileInfo fileInfo {arg};
            // Only names that exist on disk are made absolute. A URL must stay as typed, since
            // treating it as a file name would put the working folder in front of it.
            result.sources.append(fileInfo.exists() ? fileInfo.absoluteFilePath() : arg);
            continue;
        }

        if (HELP_OPTION.matches(arg))
            result.help = true;
        else if (VERSION_OPTION.matches(arg))
            result.version = true;
        else if (DAEMON_OPTION.matches(arg))
            result.daemon = true;
        else if (WEBUI_PORT_OPTION.matches(arg))
            result.webuiPort = portFromArgument(WEBUI_PORT_OPTION, arg);
        else if (TORRENTING_PORT_OPTION.matches(arg))
            result.torrentingPort = portFromArgument(TORRENTING_PORT_OPTION, arg);
        else if (PROFILE_OPTION.matches(arg))
            result.profile = Path(PROFILE_OPTION.valueOf(arg));
        else if (CONFIGURATION_OPTION.matches(arg))
            result.configuration = CONFIGURATION_OPTION.valueOf(arg);
        else if (RELATIVE_FASTRESUME.matches(arg))
            result.relativeFastresume = true;
        else if (SAVE_PATH_OPTION.matches(arg))
            result.savePath = absolutePath(SAVE_PATH_OPTION.valueOf(arg));
        else if (PAUSED_OPTION.matches(arg))
            result.addPaused = PAUSED_OPTION.valueOf(arg);
        else if (SKIP_HASH_CHECK_OPTION.matches(arg))
            result.skipHashCheck = true;
        else if (CATEGORY_OPTION.matches(arg))
            result.category = CATEGORY_OPTION.valueOf(arg);
        else if (SEQUENTIAL_OPTION.matches(arg))
            result.sequential = true;
        else if (FIRST_AND_LAST_OPTION.matches(arg))
            result.firstAndLast = true;
        else if (SKIP_DIALOG_OPTION.matches(arg))
            result.skipDialog = SKIP_DIALOG_OPTION.valueOf(arg);
        else
        {
            // The caller rejects it; nothing after it is read.
            result.unknownOption = arg;
            break;
        }
    }

    return result;
}

// Escaping keeps '|' free as the separator: "a|b" and "50%" become "a%7Cb|50%25". The percent sign
// must be replaced first; the other way round, the '%' of a fresh %7C would be escaped again.
QString encodeForwardedArguments(const QStringList &args)
{
    QStringList pieces;
    pieces.reserve(args.size());
    for (QString arg : args)
        pieces.append(arg.replace(u'%', u"%25"_qs).replace(u'|', u"%7C"_qs));
    return pieces.join(u'|');
}

QStringList decodeForwardedArguments(const QString &message)
{
    QStringList args;
    // Empty pieces are skipped, so an empty message gives an empty list and an empty argument does
    // not survive the round trip.
    for (const QString &piece : message.split(u'|', Qt::SkipEmptyParts))
    {
        QString arg;
        arg.reserve(piece.size());
        for (auto it = piece.cbegin(); it != piece.cend(); ++it)
        {
            // only the two escapes the sender writes; any other '%' is itself
            if (*it == u'%')
            {
                // Near the end of the piece this view is shorter than two characters and matches
                // neither code, so a trailing '%' is kept as it is.
                const QStringView code = QStringView(piece).mid(((it - piece.cbegin()) + 1), 2);
                if (code == u"25")
                {
                    arg.append(u'%');
                    // Together with the loop's own increment this passes the whole escape. The
                    // produced '%' is not looked at again, so "%257C" decodes to the text "%7C"
                    // and not to '|'.
                    it += 2;
                    continue;
                }
                if (code.compare(u"7C", Qt::CaseInsensitive) == 0)
                {
                    arg.append(u'|');
                    it += 2;
                    continue;
                }
            }
            arg.append(*it);
        }
        args.append(arg);
    }
    return args;
}

// Expects the first line to be printed after a column of initialIndentation characters that is
// already there, so only later lines are indented here. A word longer than a line is not broken.
// Empty text is fine, because split() still returns one empty word.
QString wrapUsageText(const QString &text, const int initialIndentation, const int wrapAtColumn)
{
    const QStringList words = text.split(u' ');
    QStringList lines = {words.first()};
    // With indentation 31 and limit 80 the first line may use less than 49 characters, as the left
    // column already takes the other 31.
    int currentLineMaxLength = wrapAtColumn - initialIndentation;

    for (qsizetype i = 1; i < words.size(); ++i)
    {
        const QString &word = words[i];
        // The 1 stands for the joining space. The comparison is strict, so a line ends at least
        // one column short of the limit.
        if ((lines.last().length() + word.length() + 1) < currentLineMaxLength)
        {
            lines.last().append(u' ' + word);
        }
        else
        {
            lines.append(QString(initialIndentation, u' ') + word);
            // From here on each line contains its own indentation, so its length is measured
            // against the full width.
            currentLineMaxLength = wrapAtColumn;
        }
    }

    return lines.join(u'\n');
}

QString buildUsageText(const QString &programName)
{
    QString text;

    text += QCoreApplication::translate("QObject", "Usage:") + u'\n'
        + QString(USAGE_INDENTATION, u' ') + programName + u' '
        + QCoreApplication::translate("QObject", "[options] [(<filename> | <url>)...]") + u'\n';

    text += QCoreApplication::translate("QObject", "Options:") + u'\n';
    text += usageRow(VERSION_OPTION.helpLine(), QCoreApplication::translate("QObject", "Display program version and exit"));
    text += usageRow(HELP_OPTION.helpLine(), QCoreApplication::translate("QObject", "Display this help message and exit"));
    text += usageRow(WEBUI_PORT_OPTION.helpLine(QCoreApplication::translate("QObject", "port"))
        , QCoreApplication::translate("QObject", "Change the Web UI port"));
    text += usageRow(TORRENTING_PORT_OPTION.helpLine(QCoreApplication::translate("QObject", "port"))
        , QCoreApplication::translate("QObject", "Change the torrenting port"));
    text += usageRow(DAEMON_OPTION.helpLine(), QCoreApplication::translate("QObject", "Run in daemon-mode (background)"));
    text += usageRow(PROFILE_OPTION.helpLine(QCoreApplication::translate("QObject", "dir"))
        , QCoreApplication::translate("QObject", "Store configuration files in <dir>"));
    text += usageRow(CONFIGURATION_OPTION.helpLine(QCoreApplication::translate("QObject", "name"))
        , QCoreApplication::translate("QObject", "Store configuration files in directories Fernwhistle_<name>"));
    text += usageRow(RELATIVE_FASTRESUME.helpLine()
        , QCoreApplication::translate("QObject", "Hack into libtorrent fastresume files and make file paths relative to the profile directory"));
    // Sources have no option object, so their left column is built directly.
    text += usageRow(usageColumn(QCoreApplication::translate("QObject", "files or URLs"))
        , QCoreApplication::translate("QObject", "Download the torrents passed by the user"));

    // Nothing is printed to the left of this heading, so it wraps with indentation 0.
    text += u'\n' + wrapUsageText(QCoreApplication::translate("QObject", "Options when adding new torrents:"), 0, WRAP_AT_COLUMN) + u'\n';
    text += usageRow(SAVE_PATH_OPTION.helpLine(QCoreApplication::translate("QObject", "path"))
        , QCoreApplication::translate("QObject", "Torrent save path"));
    text += usageRow(PAUSED_OPTION.helpLine(), QCoreApplication::translate("QObject", "Add torrents as started or paused"));
    text += usageRow(SKIP_HASH_CHECK_OPTION.helpLine(), QCoreApplication::translate("QObject", "Skip hash check"));
    text += usageRow(CATEGORY_OPTION.helpLine(QCoreApplication::translate("QObject", "name"))
        , QCoreApplication::translate("QObject", "Assign torrents to category. If the category doesn't exist, it will be created."));
    text += usageRow(SEQUENTIAL_OPTION.helpLine(), QCoreApplication::translate("QObject", "Download files in sequential order"));
    text += usageRow(FIRST_AND_LAST_OPTION.helpLine(), QCoreApplication::translate("QObject", "Download first and last pieces first"));
    text += usageRow(SKIP_DIALOG_OPTION.helpLine()
        , QCoreApplication::translate("QObject", "Specify whether the \"Add New Torrent\" dialog opens when adding a torrent."));

    text += u'\n' + wrapUsageText(QCoreApplication::translate("QObject", "Option values may be supplied via environment variables. "
        "For option named 'parameter-name', environment variable name is 'FWH_PARAMETER_NAME' (in upper case, '-' replaced with '_'). "
        "To pass flag values, set the variable to '1' or 'TRUE'. For example, to disable the splash screen: "), 0, WRAP_AT_COLUMN) + u'\n';
    text += u"FWH_NO_SPLASH=1 " + programName + u'\n';
    text += wrapUsageText(QCoreApplication::translate("QObject", "Command line parameters take precedence over environment variables")
        , 0, WRAP_AT_COLUMN) + u'\n';

    return text;
}

void printUsage(const QString &programName)
{
    const QByteArray text = buildUsageText(programName).toUtf8() + '\n';
    // Writes by byte count, so the UTF-8 text goes out unchanged, and flushes so that it does not
    // linger in the stdio buffer.
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fflush(stdout);
}

// Removes at most one pair, and only if both ends carry the same character: "abc" in double quotes
// becomes abc, while text with a single quote at one end and a double quote at the other is
// returned unchanged.
QString stripQuotes(const QString &text, const QStringView quotes)
{
    // A lone quote character both starts and ends with itself; without the length check it would
    // be taken for a pair.
    if (text.length() >= 2)
    {
        for (const QChar quote : quotes)
        {
            if (text.startsWith(quote) && text.endsWith(quote))
                return text.mid(1, (text.length() - 2));
        }
    }
    return text;
}
