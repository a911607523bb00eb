/*
 * Checks the deleter that lets a unique_ptr own a QThread: releasing the pointer must end the
 * thread's event loop, wait for work already running and delete the thread object. The two thread
 * tests hand a started thread to a scoped owner and inspect QPointer watchers and flags once that
 * scope has closed.
 */
#include <atomic>
#include <memory>

#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTest>

#include "foundation/quitanddeletethread.h"

using ThreadPtr = std::unique_ptr<QThread, Utils::QuitAndDeleteThread>;

class TestQuitAndDeleteThread final : public QObject
{
    Q_OBJECT

private slots:
    void idleThreadStopsPromptly()
    {
        auto *thread = new QThread;
        // QPointer turns null when its object is destroyed, so it can still be asked after the raw
        // pointer dangles.
        QPointer<QThread> watcher {thread};
        thread->start();
        QVERIFY(QTest::qWaitFor([thread] { return thread->isRunning(); }, 5000));

        QElapsedTimer timer;
        timer.start();
        {
            const ThreadPtr owner {thread};
        }
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(watcher.isNull()); // deleted
    }

    void busyThreadIsAwaited()
    {
        auto *thread = new QThread;
        QPointer<QThread> watcher {thread};
        auto *worker = new QObject;
        QPointer<QObject> workerWatcher {worker};
        worker->moveToThread(thread);
        // The worker lives in the thread, so its deferred deletion is carried out there while the
        // thread finishes.
        connect(thread, &QThread::finished, worker, &QObject::deleteLater);
        std::atomic_bool finished = false;
        // A direct connection sets the flag in the finishing thread; a queued one would need this
        // thread's event loop.
        connect(thread, &QThread::finished, thread, [&finished] { finished = true; }, Qt::DirectConnection);
        thread->start();

        std::atomic_bool started = false;
        std::atomic_bool done = false;
        QMetaObject::invokeMethod(worker, [&started, &done]
        {
            started = true;
            // busy work the owner's release must wait for
            QThread::msleep(300);
            done = true;
        }, Qt::QueuedConnection);
        // The release has to fall inside the 300 ms sleep, so wait until the call has really
        // begun.
        QVERIFY(QTest::qWaitFor([&started] { return started.load(); }, 5000));

        {
            const ThreadPtr owner {thread};
        }
        QVERIFY(done); // released only after the running work ended
        QVERIFY(finished); // its event loop was stopped, not left running
        QVERIFY(watcher.isNull()); // and the thread deleted
        QVERIFY(workerWatcher.isNull()); // its objects went with it
    }

    void nullIsIgnored()
    {
        Utils::QuitAndDeleteThread {}(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestQuitAndDeleteThread)
#include "tst_quitanddeletethread.moc"
