/*
 * Keeps running sums beside a ring of readings, so average() only divides and does not walk the
 * ring.
 */
#include "speedaverager.h"

void SpeedAverager::addSample(const SpeedReading &sample)
{
    // make_unique zeroes the new array, so the slots of readings that came before it hold the
    // zeros they stood for.
    if (!m_ring && ((sample.download != 0) || (sample.upload != 0)))
        m_ring = std::make_unique<std::array<SpeedReading, Capacity>>();

    if (m_count == Capacity)
    {
        if (m_ring)
        {
            const SpeedReading &oldest = (*m_ring)[m_first];
            m_sum.download -= oldest.download;
            m_sum.upload -= oldest.upload;
        }
        // With a full ring and m_first at 0, the 31st reading moves m_first to 1 and lands in slot
        // (1 + 29) % 30 = 0, the one just given up.
        m_first = (m_first + 1) % Capacity;
        --m_count;
    }

    if (m_ring)
        (*m_ring)[(m_first + m_count) % Capacity] = sample;
    ++m_count;
    m_sum.download += sample.download;
    m_sum.upload += sample.upload;
}

SpeedAverage SpeedAverager::average() const
{
    if (m_count == 0)
        return {};

    const double factor = 1.0 / m_count;
    return {static_cast<double>(m_sum.download) * factor, static_cast<double>(m_sum.upload) * factor};
}

void SpeedAverager::reset()
{
    m_ring.reset();
    m_first = 0;
    m_count = 0;
    m_sum = {};
}
