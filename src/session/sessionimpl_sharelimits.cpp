// Share limits: a finished torrent that reaches its ratio or seeding-time
// limit is paused, removed or switched to super seeding.

#include "sessionimpl.h"

#include <QTimer>

#include "foundation/global.h"
#include "foundation/logger.h"

using namespace BitTorrent;

namespace
{
    // Larger values are taken for "unlimited", never for a reached limit.
    constexpr qreal MAX_COUNTED_RATIO = 9999.0;
    constexpr qlonglong MAX_COUNTED_SEEDING_MINUTES = 525600;
}

// The ratio is tested first, so a torrent past both limits reports Ratio. A limit of 0 is a real
// limit, while one that is still negative after the global value is filled in means no limit.
SessionImpl::ShareLimit SessionImpl::reachedShareLimit(const qreal ratioLimit, const qreal globalMaxRatio, const qreal shareRatio
        , const int seedingTimeLimit, const int globalMaxSeedingMinutes, const qlonglong finishedSeconds)
{
    if (ratioLimit != Torrent::NoRatioLimit)
    {
        const qreal limit = (ratioLimit == Torrent::UseGlobalRatio) ? globalMaxRatio : ratioLimit;
        if ((limit >= 0) && (shareRatio <= MAX_COUNTED_RATIO) && (shareRatio >= limit))
            return ShareLimit::Ratio;
    }

    if (seedingTimeLimit != Torrent::NoSeedingTimeLimit)
    {
        const int limit = (seedingTimeLimit == Torrent::UseGlobalSeedingTime) ? globalMaxSeedingMinutes : seedingTimeLimit;
        // Whole minutes, rounded down: with a limit of 10, 599 seconds give 9 and do not reach it,
        // while 600 give 10 and do.
        const qlonglong seedingMinutes = finishedSeconds / 60;
        if ((limit >= 0) && (seedingMinutes <= MAX_COUNTED_SEEDING_MINUTES) && (seedingMinutes >= limit))
            return ShareLimit::SeedingTime;
    }

    return ShareLimit::None;
}

void SessionImpl::processShareLimits()
{
    // by id, so that a torrent removed by an action (or by anyone it told)
    // is skipped rather than touched
    const QList<TorrentID> ids = m_torrentTable.keys();
    for (const TorrentID &id : ids)
    {
        TorrentImpl *torrent = m_torrentTable.value(id);
        // value() gives null for an id that has left the table, so the null test must come first.
        // Forced torrents are exempt from share limits; paused ones are not and go on to
        // applyShareLimitAction().
        if (!torrent || !torrent->isFinished() || torrent->isForced())
            continue;

        const ShareLimit reached = reachedShareLimit(torrent->ratioLimit(), globalMaxRatio(), torrent->shareRatio()
                , torrent->seedingTimeLimit(), globalMaxSeedingMinutes(), torrent->finishedTime());
        if (reached == ShareLimit::Ratio)
            applyShareLimitAction(torrent, tr("Torrent reached the share ratio limit."));
        else if (reached == ShareLimit::SeedingTime)
            applyShareLimitAction(torrent, tr("Torrent reached the seeding time limit."));
    }
}

void SessionImpl::applyShareLimitAction(TorrentImpl *torrent, const QString &description)
{
    const QString torrentText = tr("Torrent: \"%1\".").arg(torrent->name());
    switch (static_cast<MaxRatioAction>(maxRatioAction()))
    {
    case MaxRatioAction::Remove:
        logMessage(u"%1 %2 %3"_qs.arg(description, tr("Removed torrent."), torrentText));
        removeTorrent(torrent->id(), KeepContent);
        break;
    case MaxRatioAction::RemoveWithContent:
        logMessage(u"%1 %2 %3"_qs.arg(description, tr("Removed torrent and deleted its content."), torrentText));
        removeTorrent(torrent->id(), DeleteContent);
        break;
    case MaxRatioAction::Pause:
        // A paused torrent still passes the checks in processShareLimits(), so without this test
        // the same message would be logged on every pass.
        if (!torrent->isPaused())
        {
            torrent->pause();
            logMessage(u"%1 %2 %3"_qs.arg(description, tr("Torrent paused."), torrentText));
        }
        break;
    case MaxRatioAction::EnableSuperSeeding:
        if (!torrent->isPaused() && !torrent->superSeeding())
        {
            torrent->setSuperSeeding(true);
            logMessage(u"%1 %2 %3"_qs.arg(description, tr("Super seeding enabled."), torrentText));
        }
        break;
    }
}

// Keeps the timer running only while some limit could be reached. The torrents are scanned only
// when neither global limit is set, and the scan ends at the first one with a limit of its own, 0
// included.
void SessionImpl::refreshShareLimitTimer()
{
    bool limitCanApply = (globalMaxRatio() != Torrent::NoRatioLimit)
            || (globalMaxSeedingMinutes() != Torrent::NoSeedingTimeLimit);
    for (auto it = m_torrentTable.cbegin(); !limitCanApply && (it != m_torrentTable.cend()); ++it)
    {
        const TorrentImpl *torrent = it.value();
        limitCanApply = (torrent->ratioLimit() >= 0) || (torrent->seedingTimeLimit() >= 0);
    }

    if (limitCanApply)
    {
        // Calling start() on a running QTimer restarts its interval, so frequent limit changes
        // could keep putting off the next timeout.
        if (!m_shareLimitTimer->isActive())
            m_shareLimitTimer->start();
    }
    else if (m_shareLimitTimer->isActive())
    {
        m_shareLimitTimer->stop();
    }
}

// Which torrent changed does not matter: dropping its limit may stop the timer only if no other
// limit remains, and that takes the full check.
void SessionImpl::onTorrentLimitsChanged(TorrentImpl *)
{
    refreshShareLimitTimer();
}
