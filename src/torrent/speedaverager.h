#pragma once

#include <array>
#include <memory>

#include <QtGlobal>

struct SpeedReading
{
    qint64 download = 0;
    qint64 upload = 0;
};

struct SpeedAverage
{
    double download = 0;
    double upload = 0;
};

// Mean of the last 30 payload rate readings, in constant time.
class SpeedAverager
{
public:
    static constexpr int Capacity = 30;

    void addSample(const SpeedReading &sample);
    SpeedAverage average() const;
    void reset();

private:
    // Idle torrents only ever read zeros: the ring is made on the first
    // reading that is not, and until then every slot counts as zero.
    std::unique_ptr<std::array<SpeedReading, Capacity>> m_ring;
    int m_first = 0;  // index of the oldest reading
    int m_count = 0;
    SpeedReading m_sum;
};
