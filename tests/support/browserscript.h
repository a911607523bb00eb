#pragma once

// Runs a playwright-core script (tests/webserver/frontend/*.mjs) in node
// against a running program, answering the script's requests on the way:
// "STOP" and "START" stop and start the daemon, and each test may answer
// its own requests through `onRequest`. The script ends with "PASSED".

#include <functional>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QVariantHash>

namespace AppFrameTest
{
    class ProfileFixture;
}

namespace BrowserScript
{
    // chromium, node and tests/node_modules/playwright-core are there. Where
    // they are not, a test fails under CI (which installs them) and skips
    // elsewhere; call through FWH_REQUIRE_BROWSER.
    bool available();

    // A request line the test answers itself: returns the reply line, or a
    // null QByteArray when it does not know the request.
    using RequestHandler = std::function<QByteArray (const QByteArray &request)>;

    // script: a file name under tests/webserver/frontend; env: extra
    // variables (FWH_BASE_URL, FWH_USERNAME and FWH_PASSWORD are set).
    bool run(const QString &script, const QVariantHash &env, AppFrameTest::ProfileFixture &fixture
        , QProcess &daemon, const RequestHandler &onRequest = {});
}

#define FWH_REQUIRE_BROWSER() \
    do \
    { \
        if (!BrowserScript::available()) \
        { \
            if (!qEnvironmentVariableIsEmpty("CI")) \
                QFAIL("chromium, node or playwright-core is missing"); \
            QSKIP("chromium, node or playwright-core (npm ci in tests/) is missing"); \
        } \
    } while (false)
