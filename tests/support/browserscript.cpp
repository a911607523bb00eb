/*
 * Runs a browser test script in node and acts as its server over stdin and stdout until it exits.
 * Each complete line the script prints is recorded and checked as a request: STOP and START
 * control the daemon through the fixture, and other lines go to the test's handler if there is
 * one. Replies go back as single lines, so the script can wait for one before it goes on.
 */
#include "browserscript.h"

#include <csignal>

#include <QDebug>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include "foundation/global.h"
#include "appframeprogram.h"
#include "parentbound.h"

namespace
{
    const QString FRONTEND_DIR = QStringLiteral(FWH_TEST_SOURCE_DIR "/webserver/frontend/");
    const QString NODE_MODULES = QStringLiteral(FWH_TEST_SOURCE_DIR "/node_modules");
}

bool BrowserScript::available()
{
    return !QStandardPaths::findExecutable(u"chromium"_qs).isEmpty()
        && QFile::exists(NODE_MODULES + u"/playwright-core"_qs)
        && !QStandardPaths::findExecutable(u"node"_qs).isEmpty();
}

bool BrowserScript::run(const QString &script, const QVariantHash &extraEnv, AppFrameTest::ProfileFixture &fixture
    , QProcess &daemon, const RequestHandler &onRequest)
{
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"NODE_PATH"_qs, NODE_MODULES);
    env.insert(u"FWH_BASE_URL"_qs, u"http://127.0.0.1:%1"_qs.arg(fixture.webUIPort()));
    env.insert(u"FWH_USERNAME"_qs, AppFrameTest::USERNAME);
    env.insert(u"FWH_PASSWORD"_qs, AppFrameTest::PASSWORD);
    // Added last, so a test can replace the variables set above.
    for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it)
        env.insert(it.key(), it.value().toString());
    node.setProcessEnvironment(env);
    // Stderr goes straight to the test's own, which leaves stdout alone to carry requests.
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // the script imports playwright-core from tests/node_modules
    node.setWorkingDirectory(QStringLiteral(FWH_TEST_SOURCE_DIR));
    ParentBound::start(node, u"node"_qs, {FRONTEND_DIR + script});
    if (!node.waitForStarted())
        return false;

    QByteArray output;
    QByteArray pending;
    while (node.state() != QProcess::NotRunning)
    {
        // The short wait lets the loop notice an exit even when nothing is printed. A chunk may
        // end inside a line: "STO" stays in pending until "P\n" arrives.
        node.waitForReadyRead(200);
        pending += node.readAllStandardOutput();
        while (pending.contains('\n'))
        {
            const qsizetype end = pending.indexOf('\n');
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            output += line + '\n';
            if (line == "STOP")
            {
                fixture.stop(daemon, SIGTERM);
                node.write("STOPPED\n");
            }
            else if (line == "START")
            {
                fixture.start(daemon);
                node.write(fixture.waitUntilWebUI(daemon) ? "STARTED\n" : "FAILED\n");
            }
            else if (onRequest)
            {
                const QByteArray reply = onRequest(line);
                // Null means the line was no request, so nothing is sent. An empty but non-null
                // reply still sends an empty line.
                if (!reply.isNull())
                    node.write(reply + '\n');
            }
        }
    }
    output += pending + node.readAllStandardOutput();
    qInfo().noquote() << output;
    // A zero exit code alone is not enough: a script that ends early without printing PASSED and
    // its newline counts as failed.
    return (node.exitStatus() == QProcess::NormalExit) && (node.exitCode() == 0) && output.contains("PASSED\n");
}
