/*
 * Decides from the preferences and the clock whether the alternative speed limits apply. start()
 * records and announces the first decision; after that the repeating timer and each preferences
 * change lead to onTimeout(), which asks inScheduledWindow() again and signals only a changed
 * result. m_lastAlternative holds what was announced last and is set before the signal goes out.
 */
#include "bandwidthscheduler.h"

#include <utility>

#include <QTimer>

#include "foundation/preferences.h"

namespace
{
    const int DECISION_INTERVAL_MS = 30000;

    bool isDaySelected(const Scheduler::Days days, const int dayOfWeek)
    {
        switch (days)
        {
        case Scheduler::Days::EveryDay:
            return true;
        case Scheduler::Days::Weekday:
            return (dayOfWeek >= 1) && (dayOfWeek <= 5);
        case Scheduler::Days::Weekend:
            return (dayOfWeek == 6) || (dayOfWeek == 7);
        case Scheduler::Days::Monday:
        case Scheduler::Days::Tuesday:
        case Scheduler::Days::Wednesday:
        case Scheduler::Days::Thursday:
        case Scheduler::Days::Friday:
        case Scheduler::Days::Saturday:
        case Scheduler::Days::Sunday:
            // Qt counts Monday as 1 and Sunday as 7, so this needs the enumerators in week order
            // with Monday at 3: Wednesday is then 5, and 5 - 2 gives day 3.
            return (static_cast<int>(days) - 2) == dayOfWeek;
        }
        return false;
    }
}

BandwidthScheduler::BandwidthScheduler(QObject *parent, Clock clock)
    : QObject(parent)
    , m_clock {clock ? std::move(clock) : Clock([]() { return QDateTime::currentDateTime(); })}
    , m_timer {new QTimer(this)}
{
    connect(m_timer, &QTimer::timeout, this, &BandwidthScheduler::onTimeout);
    // a new window counts at once, not up to 30 s later
    if (const auto *pref = Preferences::instance())
        connect(pref, &Preferences::changed, this, &BandwidthScheduler::onTimeout);
}

void BandwidthScheduler::start()
{
    m_lastAlternative = inScheduledWindow();
    emit bandwidthLimitRequested(m_lastAlternative);
    m_timer->start(DECISION_INTERVAL_MS);
}

void BandwidthScheduler::onTimeout()
{
    const bool alternative = inScheduledWindow();
    if (alternative == m_lastAlternative)
        return;

    m_lastAlternative = alternative;
    emit bandwidthLimitRequested(alternative);
}

bool BandwidthScheduler::inScheduledWindow() const
{
    const auto *pref = Preferences::instance();
    const QTime start = pref->schedulerStartTime();
    const QTime end = pref->schedulerEndTime();
    const Scheduler::Days days = pref->schedulerDays();

    // One reading serves both time and day, so the two cannot disagree around midnight.
    const QDateTime now = m_clock();
    const QTime time = now.time();
    const int today = now.date().dayOfWeek();

    if (start <= end)
        return (start <= time) && (time <= end) && isDaySelected(days, today);

    // A window past midnight belongs to the day it starts on: its early
    // hours count for the day before.
    const int yesterday = (today == 1) ? 7 : (today - 1);
    // With 22:00 to 06:00 and only Friday selected, Saturday 03:00 fails the first test but passes
    // the second, as yesterday is 5. Saturday 23:00 fails both.
    return ((time >= start) && isDaySelected(days, today))
        || ((time <= end) && isDaySelected(days, yesterday));
}
