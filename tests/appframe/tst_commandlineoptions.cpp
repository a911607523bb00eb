/*
 * Feeds the command line parser tables of arguments and FWH_ environment variables, and checks the
 * options it returns or the error it throws. It also covers the list of arguments passed on to
 * another process, its encoding as one message, and the helpers for quotes, line wrapping and the
 * usage text. Each slot ending in _data supplies the rows for the slot of the same name without
 * that ending, and init clears the FWH_ variables before every row. The environment and the
 * working folder belong to the whole process, so the slots that change the folder put it back
 * before they compare anything.
 */
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "appframe/commandlineoptions.h"
#include "appframe/commandlineparametererror.h"

namespace
{
    // Gives a null string for an unset value, though describe asks only about values that are set.
    QString triStateText(const std::optional<bool> &value)
    {
        return value.has_value() ? (*value ? u"true"_qs : u"false"_qs) : QString();
    }

    // Only the fields that differ from an empty environment, in a fixed order,
    // so each table row names exactly what it expects.
    QString describe(const CommandLineOptions &o)
    {
        QStringList parts;
        // A flag that is false adds nothing, so "set to false" and "never set" look the same here:
        // FWH_DAEMON=false is expected to give an empty description.
        const auto flag = [&parts](const bool value, const QString &name) { if (value) parts.append(name); };
        flag(o.help, u"help"_qs);
        flag(o.version, u"version"_qs);
        flag(o.daemon, u"daemon"_qs);
        flag(o.relativeFastresume, u"relativeFastresume"_qs);
        flag(o.skipHashCheck, u"skipHashCheck"_qs);
        flag(o.sequential, u"sequential"_qs);
        flag(o.firstAndLast, u"firstAndLast"_qs);
        // -1 stands for a port that was not given. Any other number is printed, so a 0 that
        // slipped through the range check would show up in the result.
        if (o.webuiPort != -1)
            parts.append(u"webuiPort=" + QString::number(o.webuiPort));
        if (o.torrentingPort != -1)
            parts.append(u"torrentingPort=" + QString::number(o.torrentingPort));
        // Unlike the plain flags, a value explicitly set to false is printed, which keeps
        // "addPaused=false" apart from an option that was not given at all.
        if (o.addPaused.has_value())
            parts.append(u"addPaused=" + triStateText(o.addPaused));
        if (o.skipDialog.has_value())
            parts.append(u"skipDialog=" + triStateText(o.skipDialog));
        if (!o.profile.isEmpty())
            parts.append(u"profile=" + o.profile.data());
        if (!o.configuration.isEmpty())
            parts.append(u"configuration=" + o.configuration);
        if (!o.savePath.isEmpty())
            parts.append(u"savePath=" + o.savePath.data());
        if (!o.category.isEmpty())
            parts.append(u"category=" + o.category);
        if (!o.sources.isEmpty())
            parts.append(u"sources=" + o.sources.join(u','));
        if (!o.unknownOption.isEmpty())
            parts.append(u"unknown=" + o.unknownOption);
        return parts.join(u"; ");
    }

    // Builds an environment object without touching the process. Each entry needs an "=": the name
    // ends at the first one and later ones belong to the value, so "A=b=c" gives the name A and
    // the value "b=c".
    QProcessEnvironment makeEnvironment(const QStringList &assignments)
    {
        QProcessEnvironment env;
        for (const QString &assignment : assignments)
        {
            const qsizetype eq = assignment.indexOf(u'=');
            env.insert(assignment.left(eq), assignment.mid(eq + 1));
        }
        return env;
    }

    // The syntax messages name the parameter twice. One call to arg fills both, since it replaces
    // every occurrence of the lowest-numbered marker.
    const QString SYNTAX_VALUE = u"Parameter '%1' must follow syntax '%1=<value>'"_qs;
    const QString SYNTAX_INTEGER = u"Parameter '%1' must follow syntax '%1=<integer value>'"_qs;
    const QString SYNTAX_BOOL = u"Parameter '%1' must follow syntax '%1=<true|false>'"_qs;
    const QString BAD_PORT = u"%1 must specify a valid port (1 to 65535)."_qs;
}

class TestCommandLineOptions final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each slot and before each data row, so variables set by one row,
    // or left over from the slot before, can't reach the next.
    void init()
    {
        // The parser reads the real environment; start every case from none of ours.
        const QStringList names = QProcessEnvironment::systemEnvironment().keys();
        // The names are a copied list, so unsetting variables inside the loop does not disturb it.
        for (const QString &name : names)
        {
            if (name.startsWith(u"FWH_"))
                qunsetenv(name.toLocal8Bit().constData());
        }
    }

    // A row expects either a description, as written by describe, or an error message. An empty
    // error means that parsing must succeed; rows with an error leave the description empty.
    void parse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("error");

        const QStringList noEnv;
        QTest::newRow("nothing") << QStringList {} << noEnv << QString() << QString();
        QTest::newRow("-h") << QStringList {u"-h"_qs} << noEnv << u"help"_qs << QString();
        QTest::newRow("--help") << QStringList {u"--help"_qs} << noEnv << u"help"_qs << QString();
        QTest::newRow("-v") << QStringList {u"-v"_qs} << noEnv << u"version"_qs << QString();
        QTest::newRow("--version") << QStringList {u"--version"_qs} << noEnv << u"version"_qs << QString();
        QTest::newRow("-d") << QStringList {u"-d"_qs} << noEnv << u"daemon"_qs << QString();
        QTest::newRow("--daemon") << QStringList {u"--daemon"_qs} << noEnv << u"daemon"_qs << QString();
        QTest::newRow("-x unknown") << QStringList {u"-x"_qs} << noEnv << u"unknown=-x"_qs << QString();
        QTest::newRow("--help=1 unknown") << QStringList {u"--help=1"_qs} << noEnv << u"unknown=--help=1"_qs << QString();
        QTest::newRow("lone --") << QStringList {u"--"_qs} << noEnv << u"unknown=--"_qs << QString();
        // One dash followed by several letters is not a bundle of short options: "-hv" is kept as
        // a source, while "-x" above is an unknown option. A lone dash and a name ending in
        // .torrent count as sources too, even when the name starts with two dashes.
        QTest::newRow("-hv is a source") << QStringList {u"-hv"_qs} << noEnv << u"sources=-hv"_qs << QString();
        QTest::newRow("lone - is a source") << QStringList {u"-"_qs} << noEnv << u"sources=-"_qs << QString();
        QTest::newRow("--foo.torrent is a source") << QStringList {u"--foo.torrent"_qs} << noEnv << u"sources=--foo.torrent"_qs << QString();
        QTest::newRow("magnet source") << QStringList {u"magnet:?xt=urn:btih:abc"_qs, u"http://x/y.torrent"_qs} << noEnv
            << u"sources=magnet:?xt=urn:btih:abc,http://x/y.torrent"_qs << QString();
        // The first unknown option ends the parsing: "a" before it is kept, but neither the source
        // "b" nor --daemon after it shows up in the result.
        QTest::newRow("unknown stops parsing") << QStringList {u"a"_qs, u"--bogus"_qs, u"b"_qs, u"--daemon"_qs} << noEnv
            << u"sources=a; unknown=--bogus"_qs << QString();

        QTest::newRow("webui-port") << QStringList {u"--webui-port=8080"_qs} << noEnv << u"webuiPort=8080"_qs << QString();
        QTest::newRow("webui-port 1") << QStringList {u"--webui-port=1"_qs} << noEnv << u"webuiPort=1"_qs << QString();
        QTest::newRow("webui-port 65535") << QStringList {u"--webui-port=65535"_qs} << noEnv << u"webuiPort=65535"_qs << QString();
        // Quotes around a port on the command line are stripped before the number is read; the
        // same quotes in the environment variable are an error, as a row further down shows.
        QTest::newRow("webui-port quoted") << QStringList {u"--webui-port='8080'"_qs} << noEnv << u"webuiPort=8080"_qs << QString();
        QTest::newRow("webui-port 0") << QStringList {u"--webui-port=0"_qs} << noEnv << QString() << BAD_PORT.arg(u"--webui-port");
        QTest::newRow("webui-port 65536") << QStringList {u"--webui-port=65536"_qs} << noEnv << QString() << BAD_PORT.arg(u"--webui-port");
        // -5 is a well-formed integer, so it passes the syntax check and fails on the range, like
        // 0 and 65536. Only text that can't be read as an int gets the syntax message.
        QTest::newRow("webui-port -5") << QStringList {u"--webui-port=-5"_qs} << noEnv << QString() << BAD_PORT.arg(u"--webui-port");
        QTest::newRow("webui-port abc") << QStringList {u"--webui-port=abc"_qs} << noEnv << QString() << SYNTAX_INTEGER.arg(u"--webui-port");
        // 99999999999 is greater than the largest 32-bit int, 2147483647, so the conversion itself
        // fails and the value counts as no integer instead of a port out of range.
        QTest::newRow("webui-port too big for int") << QStringList {u"--webui-port=99999999999"_qs} << noEnv << QString()
            << SYNTAX_INTEGER.arg(u"--webui-port");
        QTest::newRow("webui-port a=b") << QStringList {u"--webui-port=1=2"_qs} << noEnv << QString() << SYNTAX_INTEGER.arg(u"--webui-port");
        // An option that needs a value but has no "=" is treated as unknown, not as a syntax
        // error; --save-path below behaves the same way.
        QTest::newRow("webui-port without value") << QStringList {u"--webui-port"_qs} << noEnv << u"unknown=--webui-port"_qs << QString();
        QTest::newRow("torrenting-port") << QStringList {u"--torrenting-port=6881"_qs} << noEnv << u"torrentingPort=6881"_qs << QString();
        QTest::newRow("torrenting-port 70000") << QStringList {u"--torrenting-port=70000"_qs} << noEnv << QString()
            << BAD_PORT.arg(u"--torrenting-port");
        QTest::newRow("torrenting-port x") << QStringList {u"--torrenting-port=x"_qs} << noEnv << QString()
            << SYNTAX_INTEGER.arg(u"--torrenting-port");

        QTest::newRow("profile") << QStringList {u"--profile=/srv/fw"_qs} << noEnv << u"profile=/srv/fw"_qs << QString();
        QTest::newRow("configuration") << QStringList {u"--configuration=alt"_qs} << noEnv << u"configuration=alt"_qs << QString();
        QTest::newRow("relative-fastresume") << QStringList {u"--relative-fastresume"_qs} << noEnv << u"relativeFastresume"_qs << QString();
        // The quotes have to go before the path is judged: with the leading apostrophe left on,
        // the text would not be absolute and would be placed below the working folder.
        QTest::newRow("save-path quoted") << QStringList {u"--save-path='/a b'"_qs} << noEnv << u"savePath=/a b"_qs << QString();
        QTest::newRow("save-path double quoted") << QStringList {u"--save-path=\"/c\""_qs} << noEnv << u"savePath=/c"_qs << QString();
        // not absolute as it stands: it is taken below the working folder
        QTest::newRow("save-path mixed quotes stay") << QStringList {u"--save-path='/c\""_qs} << noEnv
            << (u"savePath="_qs + QDir::currentPath() + u"/'/c\""_qs) << QString();
        QTest::newRow("save-path second wins") << QStringList {u"--save-path=/one"_qs, u"--save-path=/two"_qs} << noEnv
            << u"savePath=/two"_qs << QString();
        QTest::newRow("save-path alone") << QStringList {u"--save-path"_qs} << noEnv << u"unknown=--save-path"_qs << QString();
        // A second "=" makes the parameter malformed, and the next row shows that quoting the
        // value does not help. A value from the environment may contain one, as in
        // FWH_SAVE_PATH=/s=t further down.
        QTest::newRow("save-path a=b") << QStringList {u"--save-path=a=b"_qs} << noEnv << QString() << SYNTAX_VALUE.arg(u"--save-path");
        QTest::newRow("save-path quoted a=b") << QStringList {u"--save-path='a=b'"_qs} << noEnv << QString() << SYNTAX_VALUE.arg(u"--save-path");
        QTest::newRow("category") << QStringList {u"--category=tv"_qs} << noEnv << u"category=tv"_qs << QString();
        // An empty category is accepted without an error but leaves the field empty, so nothing is
        // described; the same holds for a pair of quotes with nothing between them.
        QTest::newRow("category empty") << QStringList {u"--category="_qs} << noEnv << QString() << QString();
        QTest::newRow("category two apostrophes") << QStringList {u"--category=''"_qs} << noEnv << QString() << QString();
        QTest::newRow("profile a=b=c") << QStringList {u"--profile=a=b=c"_qs} << noEnv << QString() << SYNTAX_VALUE.arg(u"--profile");
        QTest::newRow("configuration x=y") << QStringList {u"--configuration=x=y"_qs} << noEnv << QString() << SYNTAX_VALUE.arg(u"--configuration");

        // These options have three states: given alone means true, with a value it takes true,
        // false, 1 or 0 in any letter case, and not given leaves it unset.
        QTest::newRow("add-paused alone") << QStringList {u"--add-paused"_qs} << noEnv << u"addPaused=true"_qs << QString();
        QTest::newRow("add-paused=FALSE") << QStringList {u"--add-paused=FALSE"_qs} << noEnv << u"addPaused=false"_qs << QString();
        QTest::newRow("add-paused=0") << QStringList {u"--add-paused=0"_qs} << noEnv << u"addPaused=false"_qs << QString();
        QTest::newRow("add-paused=True") << QStringList {u"--add-paused=True"_qs} << noEnv << u"addPaused=true"_qs << QString();
        QTest::newRow("add-paused=1") << QStringList {u"--add-paused=1"_qs} << noEnv << u"addPaused=true"_qs << QString();
        // Writing "=" with nothing after it is an error, although leaving out the "=" means true.
        // The environment differs: an empty FWH_ADD_PAUSED counts as true.
        QTest::newRow("add-paused= empty") << QStringList {u"--add-paused="_qs} << noEnv << QString() << SYNTAX_BOOL.arg(u"--add-paused");
        QTest::newRow("add-paused=yes") << QStringList {u"--add-paused=yes"_qs} << noEnv << QString() << SYNTAX_BOOL.arg(u"--add-paused");
        // Quotes are not stripped from true/false values, so even a quoted 1 is refused.
        QTest::newRow("add-paused quoted") << QStringList {u"--add-paused='1'"_qs} << noEnv << QString() << SYNTAX_BOOL.arg(u"--add-paused");
        QTest::newRow("add-paused=1=1") << QStringList {u"--add-paused=1=1"_qs} << noEnv << QString() << SYNTAX_BOOL.arg(u"--add-paused");
        // The name must match completely; beginning with a known option is not enough.
        QTest::newRow("add-pausedX unknown") << QStringList {u"--add-pausedX"_qs} << noEnv << u"unknown=--add-pausedX"_qs << QString();
        QTest::newRow("skip-dialog alone") << QStringList {u"--skip-dialog"_qs} << noEnv << u"skipDialog=true"_qs << QString();
        QTest::newRow("skip-dialog=false") << QStringList {u"--skip-dialog=false"_qs} << noEnv << u"skipDialog=false"_qs << QString();
        QTest::newRow("skip-dialog=no") << QStringList {u"--skip-dialog=no"_qs} << noEnv << QString() << SYNTAX_BOOL.arg(u"--skip-dialog");
        QTest::newRow("skip-hash-check") << QStringList {u"--skip-hash-check"_qs} << noEnv << u"skipHashCheck"_qs << QString();
        QTest::newRow("sequential") << QStringList {u"--sequential"_qs} << noEnv << u"sequential"_qs << QString();
        QTest::newRow("first-and-last") << QStringList {u"--first-and-last"_qs} << noEnv << u"firstAndLast"_qs << QString();

        // Environment fallback and precedence.
        QTest::newRow("env daemon true") << QStringList {} << QStringList {u"FWH_DAEMON=true"_qs} << u"daemon"_qs << QString();
        QTest::newRow("env daemon 1") << QStringList {} << QStringList {u"FWH_DAEMON=1"_qs} << u"daemon"_qs << QString();
        QTest::newRow("env daemon yes") << QStringList {} << QStringList {u"FWH_DAEMON=yes"_qs} << QString()
            << SYNTAX_BOOL.arg(u"FWH_DAEMON");
        QTest::newRow("env daemon false") << QStringList {} << QStringList {u"FWH_DAEMON=false"_qs} << QString() << QString();
        // Help and version can be asked for on the command line only, so their variables are
        // ignored without an error.
        QTest::newRow("env help ignored") << QStringList {} << QStringList {u"FWH_HELP=1"_qs, u"FWH_VERSION=1"_qs} << QString() << QString();
        QTest::newRow("env flags") << QStringList {}
            << QStringList {u"FWH_RELATIVE_FASTRESUME=TRUE"_qs, u"FWH_SKIP_HASH_CHECK=1"_qs, u"FWH_SEQUENTIAL=tRuE"_qs, u"FWH_FIRST_AND_LAST=1"_qs}
            << u"relativeFastresume; skipHashCheck; sequential; firstAndLast"_qs << QString();
        // A plain flag on the command line can only switch something on, and it does so even where
        // the variable says 0. There is no command line form here that turns off a flag set in the
        // environment.
        QTest::newRow("env flag not unset by cmdline") << QStringList {u"--daemon"_qs} << QStringList {u"FWH_DAEMON=0"_qs} << u"daemon"_qs << QString();
        QTest::newRow("env ports") << QStringList {} << QStringList {u"FWH_WEBUI_PORT=9090"_qs, u"FWH_TORRENTING_PORT=7000"_qs}
            << u"webuiPort=9090; torrentingPort=7000"_qs << QString();
        // On the command line "abc" gets the syntax message, but from the environment it gets the
        // port range message. Text that is no number and a number out of range are reported alike
        // here.
        QTest::newRow("env port garbage") << QStringList {} << QStringList {u"FWH_WEBUI_PORT=abc"_qs} << QString()
            << BAD_PORT.arg(u"FWH_WEBUI_PORT");
        QTest::newRow("env port quoted is garbage") << QStringList {} << QStringList {u"FWH_WEBUI_PORT='80'"_qs} << QString()
            << BAD_PORT.arg(u"FWH_WEBUI_PORT");
        QTest::newRow("env torrenting-port garbage") << QStringList {} << QStringList {u"FWH_TORRENTING_PORT=6881/tcp"_qs} << QString()
            << BAD_PORT.arg(u"FWH_TORRENTING_PORT");
        // An empty port variable counts as not set, so the port keeps its -1 and no error is
        // raised.
        QTest::newRow("env port empty") << QStringList {} << QStringList {u"FWH_WEBUI_PORT="_qs} << QString() << QString();
        QTest::newRow("env webui-port 99999") << QStringList {} << QStringList {u"FWH_WEBUI_PORT=99999"_qs} << QString()
            << BAD_PORT.arg(u"FWH_WEBUI_PORT");
        QTest::newRow("env webui-port 0") << QStringList {} << QStringList {u"FWH_WEBUI_PORT=0"_qs} << QString()
            << BAD_PORT.arg(u"FWH_WEBUI_PORT");
        QTest::newRow("env torrenting-port 65536") << QStringList {} << QStringList {u"FWH_TORRENTING_PORT=65536"_qs} << QString()
            << BAD_PORT.arg(u"FWH_TORRENTING_PORT");
        QTest::newRow("env torrenting-port -2") << QStringList {} << QStringList {u"FWH_TORRENTING_PORT=-2"_qs} << QString()
            << BAD_PORT.arg(u"FWH_TORRENTING_PORT");
        QTest::newRow("cmdline port wins") << QStringList {u"--webui-port=8081"_qs} << QStringList {u"FWH_WEBUI_PORT=9090"_qs}
            << u"webuiPort=8081"_qs << QString();
        // Text variables lose one pair of surrounding quotes, and everything after the first "="
        // of the assignment is the value, so /s=t arrives whole.
        QTest::newRow("env texts") << QStringList {}
            << QStringList {u"FWH_PROFILE='/p q'"_qs, u"FWH_CONFIGURATION=\"c\""_qs, u"FWH_SAVE_PATH=/s=t"_qs, u"FWH_CATEGORY=cat"_qs}
            << u"profile=/p q; configuration=c; savePath=/s=t; category=cat"_qs << QString();
        QTest::newRow("cmdline text wins") << QStringList {u"--category=mine"_qs, u"--save-path=/x"_qs}
            << QStringList {u"FWH_CATEGORY=env"_qs, u"FWH_SAVE_PATH=/env"_qs} << u"savePath=/x; category=mine"_qs << QString();
        QTest::newRow("env add-paused empty") << QStringList {} << QStringList {u"FWH_ADD_PAUSED="_qs} << u"addPaused=true"_qs << QString();
        QTest::newRow("env add-paused maybe") << QStringList {} << QStringList {u"FWH_ADD_PAUSED=maybe"_qs} << QString()
            << SYNTAX_BOOL.arg(u"FWH_ADD_PAUSED");
        // -1 is accepted as "not set": it gives neither an error nor a value, unlike "maybe" in
        // the row before.
        QTest::newRow("env add-paused -1") << QStringList {} << QStringList {u"FWH_ADD_PAUSED=-1"_qs} << QString() << QString();
        QTest::newRow("env tri-states") << QStringList {} << QStringList {u"FWH_ADD_PAUSED=FALSE"_qs, u"FWH_SKIP_DIALOG=1"_qs}
            << u"addPaused=false; skipDialog=true"_qs << QString();
        QTest::newRow("cmdline tri-state wins") << QStringList {u"--add-paused=true"_qs} << QStringList {u"FWH_ADD_PAUSED=0"_qs}
            << u"addPaused=true"_qs << QString();
    }

    // Runs one row through the real process environment, since parseArguments reads that and takes
    // no environment of its own.
    void parse()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, env);
        QFETCH(QString, expected);
        QFETCH(QString, error);

        for (const QString &assignment : env)
        {
            // Splits at the first "=" only, so a path such as /s=t keeps its own. The variables
            // are not removed here; init does that before the next row or slot.
            const qsizetype eq = assignment.indexOf(u'=');
            qputenv(assignment.left(eq).toLocal8Bit().constData(), assignment.mid(eq + 1).toLocal8Bit());
        }
        // The first argument is taken as the program's name and skipped. Without it the row's own
        // first argument would be lost.
        args.prepend(u"fernwhistle-headless"_qs);

        try
        {
            const CommandLineOptions options = parseArguments(args);
            // Reaching this line means that nothing was thrown, which is a failure if the row
            // names an error. The reverse case ends in the handler, where the message is compared
            // with an empty error and fails.
            QVERIFY2(error.isEmpty(), qPrintable(u"expected error: " + error));
            QCOMPARE(describe(options), expected);
        }
        catch (const CommandLineParameterError &e)
        {
            QCOMPARE(e.message(), error);
        }
    }

    void environmentConstructor()
    {
        // The record can be built from any environment, not only the process's.
        const CommandLineOptions options {makeEnvironment({u"FWH_DAEMON=TRUE"_qs, u"FWH_SKIP_DIALOG=0"_qs, u"FWH_PROFILE=/prof"_qs})};
        QCOMPARE(describe(options), u"daemon; skipDialog=false; profile=/prof"_qs);
        QCOMPARE(describe(CommandLineOptions {QProcessEnvironment()}), QString());
    }

    // A source that names an existing file becomes an absolute path, so it still works from
    // another folder. Names without such a file, and magnet links, have to stay exactly as typed.
    void sourcesResolveExistingFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file {dir.filePath(u"a.torrent"_qs)};
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Only the existence of the file matters, so it is left empty.
        file.close();

        const QString oldCwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const CommandLineOptions options = parseArguments({u"prog"_qs, u"a.torrent"_qs, u"missing.torrent"_qs, u"magnet:?xt=1"_qs});
        // Back to the old folder before the comparison: a failed QCOMPARE returns at once and
        // would leave the later slots working in a folder that is about to be deleted.
        QDir::setCurrent(oldCwd);

        QCOMPARE(options.sources, (QStringList {QFileInfo(dir.filePath(u"a.torrent"_qs)).absoluteFilePath()
            , u"missing.torrent"_qs, u"magnet:?xt=1"_qs}));
    }

    void relativeSavePathIsMadeAbsolute()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath(u"sub"_qs)));
        // The canonical path is needed because the working folder is reported with symbolic links
        // resolved. Where the temporary folder is reached through a link, dir.path() would differ
        // from it.
        const QString folder = QFileInfo(dir.path()).canonicalFilePath();

        const QString oldCwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder));
        const CommandLineOptions dot = parseArguments({u"prog"_qs, u"--save-path=."_qs});
        // The ".." is resolved within the text, giving sub/x. No folder x is ever created, so the
        // path need not exist to be made absolute.
        const CommandLineOptions sub = parseArguments({u"prog"_qs, u"--save-path=sub/../sub/x"_qs});
        qputenv("FWH_SAVE_PATH", "sub");
        // Built while the temporary folder is still the working folder, because the constructor
        // resolves a relative FWH_SAVE_PATH on its own, without parseArguments.
        const CommandLineOptions fromEnv {QProcessEnvironment::systemEnvironment()};
        qunsetenv("FWH_SAVE_PATH");
        QDir::setCurrent(oldCwd);

        // A receiver started elsewhere would read "." as its own working folder, so the full path
        // has to be what is passed on.
        QCOMPARE(dot.forwardedArguments(), QStringList {u"@savePath="_qs + folder});
        QCOMPARE(sub.savePath.data(), folder + u"/sub/x"_qs);
        QCOMPARE(fromEnv.savePath.data(), folder + u"/sub"_qs);
    }

    // Each row is a list that must survive being joined into one message with "|" between the
    // items and split again, even where the items contain that character.
    void handOverMessage_data()
    {
        QTest::addColumn<QStringList>("args");

        QTest::newRow("separator in a file name") << QStringList {u"@savePath=/d|e"_qs, u"/t/a|b.torrent"_qs, u"|"_qs};
        // The percent sign needs escaping as well as the bar: if it were left alone, a file name
        // that really contains "%7C" would come back with a "|" in it. "%" and "%7" cover text
        // that looks like an escape cut short.
        QTest::newRow("escapes as text") << QStringList {u"/t/100%.torrent"_qs, u"/t/%7C%25.torrent"_qs, u"%"_qs, u"%7"_qs};
        QTest::newRow("magnet with a percent escape") << QStringList {u"magnet:?xt=urn:btih:abc&dn=a%7Cb"_qs};
        QTest::newRow("markers only") << QStringList {u"@skipChecking"_qs, u"@category=a|b"_qs};
    }

    void handOverMessage()
    {
        QFETCH(QStringList, args);
        QCOMPARE(decodeForwardedArguments(encodeForwardedArguments(args)), args);
        // Two items need exactly one separator. The bar inside "a|b" has to be escaped, or the
        // count would be 2 and the message would split into three items.
        QCOMPARE(encodeForwardedArguments({u"a|b"_qs, u"c"_qs}).count(u'|'), 1);
    }

    // The result has a fixed order, with the settings first and the sources after them, whatever
    // the order on the command line. In the second row --skip-dialog=0 is typed first but comes
    // last among the settings, while u1 and u2 keep their own order.
    void forwardedArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("none") << QStringList {} << QStringList {};
        QTest::newRow("everything") << QStringList {u"--skip-dialog=0"_qs, u"u1"_qs, u"--first-and-last"_qs, u"--sequential"_qs
                , u"--category=tv"_qs, u"--skip-hash-check"_qs, u"--add-paused"_qs, u"--save-path=/d/e"_qs, u"u2"_qs}
            << QStringList {u"@savePath=/d/e"_qs, u"@addPaused=1"_qs, u"@skipChecking"_qs, u"@category=tv"_qs, u"@sequential"_qs
                , u"@firstLastPiecePriority"_qs, u"@skipDialog=0"_qs, u"u1"_qs, u"u2"_qs};
        // An empty category is left out, yet a false value is sent as 0, because for the
        // three-state options false is not the same as not given.
        QTest::newRow("empty category not forwarded") << QStringList {u"--category="_qs, u"--add-paused=false"_qs, u"--skip-dialog"_qs}
            << QStringList {u"@addPaused=0"_qs, u"@skipDialog=1"_qs};
        // These options concern the process that was started with them, not the torrents to be
        // added, so nothing is passed on.
        QTest::newRow("other options not forwarded") << QStringList {u"--daemon"_qs, u"--webui-port=1234"_qs, u"--profile=/p"_qs}
            << QStringList {};
    }

    void forwardedArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, expected);
        args.prepend(u"prog"_qs);
        QCOMPARE(parseArguments(args).forwardedArguments(), expected);
    }

    void stripQuotes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << u"abc"_qs << u"abc"_qs;
        QTest::newRow("apostrophes") << u"'abc'"_qs << u"abc"_qs;
        QTest::newRow("double quotes") << u"\"abc\""_qs << u"abc"_qs;
        // One layer is removed per call, so the inner apostrophes of ''abc'' remain.
        QTest::newRow("only one pair") << u"''abc''"_qs << u"'abc'"_qs;
        QTest::newRow("two apostrophes") << u"''"_qs << QString();
        // A single quote character is both the first and the last character of its text, but it is
        // no pair and must stay; taking one character from each end needs a length of at least 2.
        QTest::newRow("single apostrophe") << u"'"_qs << u"'"_qs;
        // Both ends must carry the same kind of quote, otherwise the text is left as it is.
        QTest::newRow("mixed") << u"'abc\""_qs << u"'abc\""_qs;
        QTest::newRow("leading only") << u"'abc"_qs << u"'abc"_qs;
    }

    void stripQuotes()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The leading :: is needed because this slot has the same name as the free function and
        // would hide it. The second argument lists the characters that count as quotes.
        QCOMPARE(::stripQuotes(text, u"'\""), expected);
    }

    // The rows assume the line width of 10 that wrap passes. The indentation shortens the first
    // line without being written there, and is written in front of each later line.
    void wrap_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("indentation");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fits") << u"a b c"_qs << 0 << u"a b c"_qs;
        // First line limit is 10 - 4 = 6: "aa bb" (5) + " cc" would be 8.
        QTest::newRow("indented") << u"aa bb cc dd ee"_qs << 4 << u"aa bb\n    cc dd\n    ee"_qs;
        // A word is never split: these 16 letters exceed the width of 10 but stay together on
        // their own line, and only the next word moves down.
        QTest::newRow("long word alone") << u"abcdefghijklmnop x"_qs << 0 << u"abcdefghijklmnop\nx"_qs;
        QTest::newRow("trailing space kept") << u"a b "_qs << 0 << u"a b "_qs;
    }

    void wrap()
    {
        QFETCH(QString, text);
        QFETCH(int, indentation);
        QFETCH(QString, expected);
        QCOMPARE(wrapUsageText(text, indentation, 10), expected);
    }

    void usageText()
    {
        // Compared character by character, so spacing counts. The descriptions start after 31
        // characters, which leaves a single space behind the longest option,
        // --skip-dialog=<true|false>, and wrapped lines are indented by the same 31. The space
        // after "splash screen:" belongs to the expected text too.
        const QString expected = QString::fromUtf8(
"Usage:\n"
"    fernwhistle-headless [options] [(<filename> | <url>)...]\n"
"Options:\n"
"    -v | --version             Display program version and exit\n"
"    -h | --help                Display this help message and exit\n"
"    --webui-port=<port>        Change the Web UI port\n"
"    --torrenting-port=<port>   Change the torrenting port\n"
"    -d | --daemon              Run in daemon-mode (background)\n"
"    --profile=<dir>            Store configuration files in <dir>\n"
"    --configuration=<name>     Store configuration files in directories\n"
"                               Fernwhistle_<name>\n"
"    --relative-fastresume      Hack into libtorrent fastresume files and make\n"
"                               file paths relative to the profile directory\n"
"    files or URLs              Download the torrents passed by the user\n"
"\n"
"Options when adding new torrents:\n"
"    --save-path=<path>         Torrent save path\n"
"    --add-paused=<true|false>  Add torrents as started or paused\n"
"    --skip-hash-check          Skip hash check\n"
"    --category=<name>          Assign torrents to category. If the category\n"
"                               doesn't exist, it will be created.\n"
"    --sequential               Download files in sequential order\n"
"    --first-and-last           Download first and last pieces first\n"
"    --skip-dialog=<true|false> Specify whether the \"Add New Torrent\" dialog\n"
"                               opens when adding a torrent.\n"
"\n"
"Option values may be supplied via environment variables. For option named\n"
"'parameter-name', environment variable name is 'FWH_PARAMETER_NAME' (in upper\n"
"case, '-' replaced with '_'). To pass flag values, set the variable to '1' or\n"
"'TRUE'. For example, to disable the splash screen: \n"
"FWH_NO_SPLASH=1 fernwhistle-headless\n"
"Command line parameters take precedence over environment variables\n");

        const QString actual = buildUsageText(u"fernwhistle-headless"_qs);
        // The whole text is printed on a mismatch because QCOMPARE shortens long strings in its
        // report; noquote keeps the line breaks readable.
        if (actual != expected)
            qInfo().noquote() << actual;
        QCOMPARE(actual, expected);
    }
};

// Creates a main with a QCoreApplication only, so the tests run without a display.
QTEST_GUILESS_MAIN(TestCommandLineOptions)
#include "tst_commandlineoptions.moc"
