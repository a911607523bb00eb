#pragma once

#include <functional>

#include <QDateTime>
#include <QObject>

class QTimer;

// Switches between the normal and the alternative speed limits on the
// configured days and times.
class BandwidthScheduler final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BandwidthScheduler)

public:
    // Local date and time.
    using Clock = std::function<QDateTime ()>;

    explicit BandwidthScheduler(QObject *parent = nullptr, Clock clock = {});

    // Decides now, announces the decision whatever it was, and decides
    // again every 30 s and whenever the preferences change from then on.
    void start();

    bool inScheduledWindow() const;

signals:
    void bandwidthLimitRequested(bool alternative);

private slots:
    void onTimeout();

private:
    Clock m_clock;
    QTimer *m_timer = nullptr;
    bool m_lastAlternative = false;
};
