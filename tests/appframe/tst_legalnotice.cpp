// The legal notice of a first start in a terminal: the program's standard
// input and output are a pseudo-terminal that this test types into.

#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QProcess>
#include <QSettings>
#include <QTest>

#include "foundation/global.h"
#include "support/appframeprogram.h"
#include "support/parentbound.h"

using namespace AppFrameTest;

namespace
{
    // Starts the program on a pseudo-terminal with the acceptance key removed from its settings,
    // waits for the notice, types one row's keys and checks the outcome. A refusal must end in a
    // quiet exit with nothing stored. An acceptance must bring up the web UI and store the key,
    // and a second start on the same profile must then show no notice. The terminal class keeps
    // all output since it was opened, so the text can be polled first and compared whole
    // afterwards.
    const QString PROGRAM = QStringLiteral(FWH_TEST_PROGRAM);
    const QString ACCEPTED_KEY = u"LegalNotice/Accepted"_qs;
    const QByteArray NOTICE = "\n*** Legal Notice ***\n"
        "Fernwhistle is a file sharing program. When you run a torrent, its data will be made available to others"
        " by means of upload. Any content you share is your sole responsibility.\n\n"
        "No further notices will be issued.\n\n"
        "Press 'y' key to accept and continue...\n";

    // The master side of a pseudo-terminal; the program gets the other.
    class PseudoTerminal
    {
    public:
        PseudoTerminal()
            : m_master {::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)}
        {
            // The other side can't be opened until both calls have succeeded. If one fails, the
            // descriptor becomes -1, which isValid() reports and the destructor skips.
            if ((m_master >= 0) && ((::grantpt(m_master) != 0) || (::unlockpt(m_master) != 0)))
            {
                ::close(m_master);
                m_master = -1;
            }
        }

        ~PseudoTerminal()
        {
            if (m_master >= 0)
                ::close(m_master);
        }

        bool isValid() const { return m_master >= 0; }
        QString slavePath() const { return QString::fromLocal8Bit(::ptsname(m_master)); }

        // What the program wrote so far, with the terminal's carriage returns taken out.
        QByteArray read()
        {
            char buffer[4096];
            pollfd fd {m_master, POLLIN, 0};
            // The zero timeout makes poll() return at once, so this takes what is waiting and
            // leaves the waiting to the caller's retry loop.
            while ((::poll(&fd, 1, 0) > 0) && (fd.revents & POLLIN))
            {
                const ssize_t n = ::read(m_master, buffer, sizeof(buffer));
                if (n <= 0)
                    break;
                m_output.append(buffer, static_cast<int>(n));
            }
            // Returns the whole output so far, not just the new part; m_output itself keeps the
            // bytes as they came.
            return QByteArray(m_output).replace('\r', QByteArray());
        }

        bool type(const QByteArray &keys)
        {
            return ::write(m_master, keys.constData(), static_cast<size_t>(keys.size())) == keys.size();
        }

    private:
        int m_master = -1;
        QByteArray m_output;
    };
}

class TestLegalNotice final : public QObject
{
    Q_OBJECT

private slots:
    // The first character typed decides: " yes" starts with a space, so it counts as a refusal
    // although a y follows.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("y") << QByteArray("y\n") << true;
        QTest::newRow("Y") << QByteArray("Y\n") << true;
        QTest::newRow("n") << QByteArray("n\n") << false;
        QTest::newRow("yes, but y was not first") << QByteArray(" yes\n") << false;
        QTest::newRow("Enter") << QByteArray("\n") << false;
        // the terminal's end-of-file key on an empty line
        QTest::newRow("end of input") << QByteArray("\x04") << false;
    }

    void answers()
    {
        QFETCH(QByteArray, keys);
        QFETCH(bool, accepted);

        ProfileFixture fixture {PROGRAM};
        QVERIFY(fixture.putLoopbackSettings());
        {
            // The scope matters: the QSettings destructor writes the removal to the file before
            // the program starts.
            QSettings settings {fixture.settingsFile(), QSettings::IniFormat};
            settings.remove(ACCEPTED_KEY);
        }

        PseudoTerminal terminal;
        QVERIFY(terminal.isValid());
        QProcess proc;
        proc.setProcessEnvironment(fixture.env());
        // Input and output share the terminal, while standard error stays on QProcess's own pipe,
        // so a refusal can be checked for leaving it empty.
        proc.setStandardInputFile(terminal.slavePath());
        proc.setStandardOutputFile(terminal.slavePath());
        ParentBound::start(proc, PROGRAM, {fixture.profileOption()});
        QVERIFY(proc.waitForStarted());

        // An early exit ends the wait too, and the comparison below then shows what was written
        // instead.
        QTRY_VERIFY_WITH_TIMEOUT(terminal.read().contains("continue...\n") || (proc.state() == QProcess::NotRunning), 20000);
        QCOMPARE(terminal.read(), NOTICE);
        // nothing is stored before the answer
        QVERIFY(!QSettings(fixture.settingsFile(), QSettings::IniFormat).contains(ACCEPTED_KEY));
        QVERIFY(terminal.type(keys));

        if (!accepted)
        {
            QVERIFY(proc.waitForFinished(20000));
            QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
            QCOMPARE(proc.exitCode(), 0);
            QCOMPARE(proc.readAllStandardError(), QByteArray());
            QVERIFY(!QSettings(fixture.settingsFile(), QSettings::IniFormat).contains(ACCEPTED_KEY));
            return;
        }

        QVERIFY(fixture.waitUntilWebUI(proc));
        QCOMPARE(fixture.stop(proc, SIGTERM), QProcess::NotRunning);
        QCOMPARE(proc.exitCode(), 0);
        QCOMPARE(QSettings(fixture.settingsFile(), QSettings::IniFormat).value(ACCEPTED_KEY).toBool(), true);

        // A second start asks no more.
        PseudoTerminal again;
        QProcess second;
        second.setProcessEnvironment(fixture.env());
        second.setStandardInputFile(again.slavePath());
        second.setStandardOutputFile(again.slavePath());
        ParentBound::start(second, PROGRAM, {fixture.profileOption()});
        QVERIFY(fixture.waitUntilWebUI(second));
        // Read after the web UI is up: nothing was typed into this terminal, so a program that
        // asked again would still be waiting for its answer.
        QVERIFY(!again.read().contains("Legal Notice"));
        QCOMPARE(fixture.stop(second, SIGTERM), QProcess::NotRunning);
    }
};

QTEST_GUILESS_MAIN(TestLegalNotice)
#include "tst_legalnotice.moc"
