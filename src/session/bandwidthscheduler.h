#pragma once

#include <QObject>

// Switches between the normal and the alternative speed limits on the
// configured days and times.
class BandwidthScheduler final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BandwidthScheduler)

public:
    explicit BandwidthScheduler(QObject *parent = nullptr);

    // Not built yet: the schedule is not evaluated, so no switch is requested.
    void start();

signals:
    void bandwidthLimitRequested(bool alternative);
};
