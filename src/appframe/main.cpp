/*
 * Takes the program from its command line to the event loop and turns errors into a message and
 * exit code 1. main() builds the Application, serves the options that end the run, hands its
 * arguments to a running instance if there is one, and settles the legal notice. As a daemon it
 * then destroys the Application, detaches and builds a new one before calling run(). SIGINT and
 * SIGTERM travel through a pipe to a notifier in the event loop, which ends it with code 0.
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "appframe/application.h"
#include "appframe/commandlineparametererror.h"
#include "appframe/settingsmigration.h"
#include "foundation/global.h"
#include "foundation/preferences.h"
#include "webserver/webui.h"

namespace
{
    // Indexed by signal number, so the order must follow Linux's common numbering: SIGTERM is 15
    // and stands after fifteen other entries, the empty one for 0 included.
    const char *const SIGNAL_NAMES[] =
    {
        "", "SIGHUP", "SIGINT", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE", "SIGKILL"
        , "SIGUSR1", "SIGSEGV", "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM", "SIGSTKFLT", "SIGCHLD", "SIGCONT"
        , "SIGSTOP", "SIGTSTP", "SIGTTIN", "SIGTTOU", "SIGURG", "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF"
        , "SIGWINCH", "SIGIO", "SIGPWR", "SIGUNUSED"
    };

    // Written by the signal handler, watched by the main thread's event loop.
    int exitPipe[2] = {-1, -1};

    void writeSignalText(const std::string_view text)
    {
        // Standard output is the fallback when standard error takes nothing or only a part. stdio
        // is avoided because the signal may have interrupted code that holds its locks.
        if (::write(STDERR_FILENO, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        {
            [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, text.data(), text.size());
        }
    }

    // Only async-signal-safe calls: the exit itself happens on the main thread.
    void onExitSignal(const int signum)
    {
        // The interrupted code may be about to read errno, and the writes below can change it.
        const int savedErrno = errno;
        writeSignalText("Catching signal: ");
        writeSignalText(SIGNAL_NAMES[signum]);
        // The default action is restored after this message, so a second signal of the same kind
        // ends the process at once if the clean exit hangs.
        writeSignalText("\nExiting cleanly\n");
        ::signal(signum, SIG_DFL);
        const char byte = 0;
        // Only the arrival of a byte counts, not its value. The pipe does not block, so even a
        // full one cannot stall the handler.
        [[maybe_unused]] const ssize_t ignored = ::write(exitPipe[1], &byte, 1);
        errno = savedErrno;
    }

    void installExitSignalHandlers(QCoreApplication *app)
    {
        // Without the pipe no handler is installed, and the signals keep the effect they had.
        // O_NONBLOCK also serves the reading end, where it lets the drain loop stop at an empty
        // pipe.
        if (::pipe2(exitPipe, (O_CLOEXEC | O_NONBLOCK)) != 0)
            return;

        auto *notifier = new QSocketNotifier(exitPipe[0], QSocketNotifier::Read, app);
        QObject::connect(notifier, &QSocketNotifier::activated, app, []
        {
            char byte = 0;
            // Emptied completely, or the notifier would fire again for bytes left over.
            while (::read(exitPipe[0], &byte, 1) > 0)
                ;
            QCoreApplication::exit(0);
        });

        ::signal(SIGINT, onExitSignal);
        ::signal(SIGTERM, onExitSignal);
    }

    void raiseOpenFileLimit()
    {
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return;
        // A process may raise its soft limit up to the hard one without privileges: 1024 with a
        // hard limit of 4096 becomes 4096. If that fails, the old limit stays.
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }

    void printVersion()
    {
        std::printf("%s %s\n", qUtf8Printable(QCoreApplication::applicationName()), ("v" FWH_VERSION_STR));
    }

    void printArgumentError(const QString &message)
    {
        const QString text = QCoreApplication::translate("QObject", "Bad command line: ") + u'\n'
            + message + u'\n'
            + QCoreApplication::translate("QObject", "Run application with -h option to read about command line parameters.") + u'\n';
        std::fputs(text.toLocal8Bit().constData(), stderr);
    }

    // argc is passed by reference because QCoreApplication keeps referring to it; a local copy
    // would be gone when this function returns.
    std::unique_ptr<Application> createApplication(int &argc, char **argv)
    {
        return std::make_unique<Application>(argc, argv);
    }

    bool confirmLegalNotice()
    {
        const QString text = u"\n*** %1 ***\n"_qs.arg(QCoreApplication::translate("QObject", "Legal Notice"))
            + QCoreApplication::translate("QObject", "Fernwhistle is a file sharing program. When you run a torrent, its data will be made available to others by means of upload. Any content you share is your sole responsibility.")
            + u"\n\n"
            + QCoreApplication::translate("QObject", "No further notices will be issued.")
            + u"\n\n"
            + QCoreApplication::translate("QObject", "Press %1 key to accept and continue...").arg(u"'y'"_qs)
            + u'\n';
        std::fputs(text.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);

        // One character decides, and the end of input counts as a refusal.
        const int answer = std::getchar();
        if ((answer != 'y') && (answer != 'Y'))
            return false;

        Preferences::instance()->setLegalNoticeAccepted(true);
        return true;
    }

    void printHandOverError()
    {
        const QString text = QCoreApplication::translate("QObject"
            , "Could not hand the command line over to the running instance of Fernwhistle. No torrent was added.") + u'\n';
        std::fputs(text.toLocal8Bit().constData(), stderr);
    }

    void requireSingleParameter(const int argc, const QString &option)
    {
        // argc includes the program name: "-v" alone gives 2, while "-v" with a file gives 3 and
        // is refused.
        if (argc != 2)
            throw CommandLineParameterError(QCoreApplication::translate("QObject", "%1 must be the single command line parameter.").arg(option));
    }
}

int main(int argc, char *argv[])
{
    raiseOpenFileLimit();

    // Qt may take arguments it recognises out of argc, so the count as typed is kept for
    // requireSingleParameter().
    const int argumentCount = argc;
    std::unique_ptr<Application> app;
    try
    {
        app = createApplication(argc, argv);
        // A copy, because the daemon path destroys the Application while the options are still
        // needed for run().
        const CommandLineOptions options = app->options();

        if (!options.unknownOption.isEmpty())
        {
            throw CommandLineParameterError(QCoreApplication::translate("QObject", "%1 is an unknown command line parameter."
                , "--random-parameter is an unknown command line parameter.").arg(options.unknownOption));
        }
        if (options.version)
        {
            requireSingleParameter(argumentCount, u"-v (or --version)"_qs);
            printVersion();
            return 0;
        }
        if (options.help)
        {
            requireSingleParameter(argumentCount, u"-h (or --help)"_qs);
            printUsage(QString::fromLocal8Bit(argv[0]));
            return 0;
        }

        // A second start has no settings of its own: the notice belongs to
        // the instance that runs.
        if (app->anotherInstanceRunning())
        {
            if (options.daemon)
            {
                throw CommandLineParameterError(QCoreApplication::translate("QObject", "You cannot use %1: Fernwhistle is already running for this user.")
                    .arg(u"-d (or --daemon)"_qs));
            }

            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Torrents that cannot be handed over must not vanish unnoticed.
            if (!app->forwardToRunningInstance(options.forwardedArguments()))
            {
                printHandOverError();
                return 1;
            }
            return 0;
        }

        if (!Preferences::instance()->isLegalNoticeAccepted())
        {
            // A daemon, or a start without a terminal on both streams, has nobody to answer. It
            // goes on without the question and without recording an acceptance.
            if (!options.daemon && ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO))
            {
                if (!confirmLegalNotice())
                    return 0;
            }
            storeMigrationVersion();
        }

        if (!Preferences::instance()->iconsInMenusEnabled())
            QCoreApplication::setAttribute(Qt::AA_DontShowIconsInMenus);

        if (options.daemon)
        {
            // Once detached, standard output goes nowhere: a temporary
            // password must reach the terminal now, or nobody could log in.
            QString temporaryPassword;
            // With a stored password the temporary one stays empty, and nothing is printed.
            if (Preferences::instance()->webUIPassword().isEmpty())
            {
                temporaryPassword = WebUI::makeTemporaryPassword();
                WebUI::printTemporaryPassword(Preferences::instance()->webUIUsername(), temporaryPassword);
            }

            // The application goes first: daemon(3) forks, and no thread may
            // exist by then.
            app.reset();
            // The terminal's hang-up on the parent's exit must not reach the
            // child before it has a session of its own.
            ::signal(SIGHUP, SIG_IGN);
            // The 1 keeps the working directory, so relative paths keep their meaning; the 0 sends
            // the standard streams to /dev/null.
            if (::daemon(1, 0) != 0)
            {
                qCritical("Something went wrong while daemonizing, exiting...");
                return 1;
            }
            ::signal(SIGHUP, SIG_DFL);
            app = createApplication(argc, argv);
            // Asked again because another instance may have started while this process had no
            // Application.
            if (app->anotherInstanceRunning())
                return 1;
            // The new Application knows nothing of the password already printed, so it has to be
            // handed over before run().
            app->setTemporaryWebUIPassword(temporaryPassword);
        }

        // Installed only after any detaching, since the notifier belongs to the Application that
        // will run and would be destroyed with an earlier one.
        installExitSignalHandlers(app.get());
        return app->run(options.forwardedArguments());
    }
    catch (const CommandLineParameterError &err)
    {
        // This handler must stand before the one for RuntimeError, its base class, or a bad
        // command line would be reported without the hint about -h.
        app.reset();
        printArgumentError(err.message());
        return 1;
    }
    catch (const RuntimeError &err)
    {
        app.reset();
        // a start-up error: logged already, but a daemon has no other voice
        std::fputs((err.message() + u'\n').toLocal8Bit().constData(), stderr);
        return 1;
    }
}
