// Taking the engine's alerts on the main thread and dispatching them.

#include "sessionimpl.h"

#include <bitset>
#include <exception>

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>

#include <QDebug>

#include "foundation/global.h"
#include "foundation/logger.h"

using namespace BitTorrent;

namespace
{
    // The switch has no default, so a compiler that checks enum switches can point out an
    // enumerator without a case. A value that matches none of them ends up as "INVALID".
    QString toString(const lt::socket_type_t socketType)
    {
        switch (socketType)
        {
        case lt::socket_type_t::tcp:
            return u"TCP"_qs;
        case lt::socket_type_t::socks5:
            return u"SOCKS5"_qs;
        case lt::socket_type_t::http:
            return u"HTTP"_qs;
        case lt::socket_type_t::utp:
            return u"UTP"_qs;
        case lt::socket_type_t::i2p:
            return u"I2P"_qs;
        case lt::socket_type_t::tcp_ssl:
            return u"TCP_SSL"_qs;
        case lt::socket_type_t::socks5_ssl:
            return u"SOCKS5_SSL"_qs;
        case lt::socket_type_t::http_ssl:
            return u"HTTP_SSL"_qs;
        case lt::socket_type_t::utp_ssl:
            return u"UTP_SSL"_qs;
        }
        return u"INVALID"_qs;
    }

    // Returns an empty string when the address cannot be written as text. The peer handlers test
    // for that and skip the event; the listen handlers log the empty text as it is.
    QString toString(const lt::address &address)
    {
        try
        {
            return QString::fromLatin1(address.to_string().c_str());
        }
        catch (const std::exception &)
        {
            // an invalid address (of a failed local interface, for one)
        }
        return {};
    }

    // info_hashes() throws for a handle whose torrent is gone. The handlers that use this helper
    // run inside handleAlert, whose catch then ends the work on that one alert.
    TorrentID torrentIDOf(const lt::torrent_handle &handle)
    {
        return TorrentID::fromInfoHash(InfoHash(handle.info_hashes()));
    }
}

// Blocks for at most the given time, and not at all for zero. The engine owns the alerts, and the
// pointers hold only until the next pop_alerts call, so a batch has to be dealt with completely
// before this is called again.
std::vector<lt::alert *> SessionImpl::popPendingAlerts(const lt::time_duration wait)
{
    if (wait > lt::time_duration::zero())
        m_engineSession->wait_for_alert(wait);

    std::vector<lt::alert *> alerts;
    m_engineSession->pop_alerts(&alerts);
    return alerts;
}

// Goes over one batch twice: first for the add alerts, which create torrents, then for the rest.
// An add alert is not handled twice, because handleAlert has no case for it. Tracker changes are
// gathered during the second pass and announced together at the end.
void SessionImpl::readAlerts()
{
    const std::vector<lt::alert *> alerts = popPendingAlerts();

    // new torrents first, so that the other alerts of the batch find them
    handleAddTorrentAlerts(alerts);
    for (const lt::alert *alert : alerts)
        handleAlert(alert);

    flushTrackerEntryUpdates();
}

// Dispatches by type(), which names the concrete class and so makes the static_cast valid; a new
// case must cast to the class that its alert_type belongs to. The try block surrounds a single
// alert, so an exception costs that alert and readAlerts goes on with the next.
void SessionImpl::handleAlert(const lt::alert *alert)
{
    try
    {
        switch (alert->type())
        {
        // These concern a single torrent, so the session just finds it and passes the alert on.
        case lt::file_completed_alert::alert_type:
        case lt::file_renamed_alert::alert_type:
        case lt::file_rename_failed_alert::alert_type:
        case lt::performance_alert::alert_type:
        case lt::torrent_finished_alert::alert_type:
        case lt::save_resume_data_alert::alert_type:
        case lt::save_resume_data_failed_alert::alert_type:
        case lt::torrent_paused_alert::alert_type:
        case lt::torrent_resumed_alert::alert_type:
        case lt::torrent_checked_alert::alert_type:
        case lt::metadata_received_alert::alert_type:
        case lt::fastresume_rejected_alert::alert_type:
        case lt::file_prio_alert::alert_type:
            routeTorrentAlert(static_cast<const lt::torrent_alert *>(alert));
            break;
        case lt::tracker_error_alert::alert_type:
        case lt::tracker_warning_alert::alert_type:
        case lt::tracker_reply_alert::alert_type:
        case lt::tracker_announce_alert::alert_type:
            handleTrackerAlert(static_cast<const lt::tracker_alert *>(alert));
            break;
        case lt::peer_ban_alert::alert_type:
            handlePeerBanAlert(static_cast<const lt::peer_ban_alert *>(alert));
            break;
        case lt::url_seed_alert::alert_type:
            handleUrlSeedAlert(static_cast<const lt::url_seed_alert *>(alert));
            break;
        // Not grouped with the routed alerts above, because the session adds its own log entry and
        // signal to what the torrent does.
        case lt::file_error_alert::alert_type:
            handleFileErrorAlert(static_cast<const lt::file_error_alert *>(alert));
            break;
        case lt::external_ip_alert::alert_type:
            handleExternalIPAlert(static_cast<const lt::external_ip_alert *>(alert));
            break;
        case lt::listen_failed_alert::alert_type:
            handleListenFailedAlert(static_cast<const lt::listen_failed_alert *>(alert));
            break;
        case lt::listen_succeeded_alert::alert_type:
            handleListenSucceededAlert(static_cast<const lt::listen_succeeded_alert *>(alert));
            break;
        case lt::portmap_error_alert::alert_type:
            handlePortmapErrorAlert(static_cast<const lt::portmap_error_alert *>(alert));
            break;
        case lt::portmap_alert::alert_type:
            handlePortmapAlert(static_cast<const lt::portmap_alert *>(alert));
            break;
        case lt::peer_blocked_alert::alert_type:
            handlePeerBlockedAlert(static_cast<const lt::peer_blocked_alert *>(alert));
            break;
        case lt::state_update_alert::alert_type:
            handleStateUpdateAlert(static_cast<const lt::state_update_alert *>(alert));
            break;
        case lt::session_stats_alert::alert_type:
            handleSessionStatsAlert(static_cast<const lt::session_stats_alert *>(alert));
            break;
        case lt::alerts_dropped_alert::alert_type:
            handleAlertsDroppedAlert(static_cast<const lt::alerts_dropped_alert *>(alert));
            break;
        case lt::socks5_alert::alert_type:
            handleSocks5Alert(static_cast<const lt::socks5_alert *>(alert));
            break;
        case lt::torrent_conflict_alert::alert_type:
            handleTorrentConflictAlert(static_cast<const lt::torrent_conflict_alert *>(alert));
            break;
        case lt::storage_moved_alert::alert_type:
            handleStorageMovedAlert(static_cast<const lt::storage_moved_alert *>(alert));
            break;
        case lt::storage_moved_failed_alert::alert_type:
            handleStorageMovedFailedAlert(static_cast<const lt::storage_moved_failed_alert *>(alert));
            break;
        // torrent_removed, torrent_deleted(_failed) belong to removal
        default:
            break;
        }
    }
    catch (const std::exception &exc)
    {
        qWarning() << "Caught exception in" << Q_FUNC_INFO << ":" << QString::fromStdString(exc.what());
    }
}

// Hands the alert to the torrent it belongs to. Without one, received metadata goes to
// handleMetadataReceivedAlert and an answer about resume data is counted; other types are dropped.
void SessionImpl::routeTorrentAlert(const lt::torrent_alert *alert)
{
    const TorrentID torrentID = torrentIDOf(alert->handle);
    TorrentImpl *torrent = m_torrentTable.value(torrentID);
    // The handle gives the hash as it is now. Metadata can add a v2 hash to a torrent that was
    // added by v1 alone, which changes its id while the table still holds the old one until
    // rekeyTorrent moves the entry.
    if (!torrent && (alert->type() == lt::metadata_received_alert::alert_type))
    {
        // a hybrid torrent added by its v1 hash is still known by that id
        const InfoHash infoHash {alert->handle.info_hashes()};
        if (infoHash.isHybrid())
            torrent = m_torrentTable.value(TorrentID::fromSHA1Digest(infoHash.v1()));
    }

    if (torrent)
    {
        torrent->handleAlert(alert);
        return;
    }

    // No torrent in the table has this id, as with a metadata fetch, which has no torrent object
    // of its own.
    if (alert->type() == lt::metadata_received_alert::alert_type)
    {
        handleMetadataReceivedAlert(static_cast<const lt::metadata_received_alert *>(alert));
        return;
    }

    // The torrent went away after asking for resume data: the answer must
    // still count down, or every later shutdown would wait for it in vain.
    if ((alert->type() == lt::save_resume_data_alert::alert_type)
        || (alert->type() == lt::save_resume_data_failed_alert::alert_type))
    {
        if (m_outstandingResumeSaves > 0)
            --m_outstandingResumeSaves;
    }
}

// Notes that the tracker changed and leaves the announcement to flushTrackerEntryUpdates. The URLs
// are kept in a set for each torrent, so three alerts about one tracker in a batch give one entry.
// The keys are plain pointers, which is why the notes should not outlive the batch.
void SessionImpl::handleTrackerAlert(const lt::tracker_alert *alert)
{
    TorrentImpl *torrent = m_torrentTable.value(torrentIDOf(alert->handle));
    if (!torrent)
        return;

    const QString trackerURL = QString::fromUtf8(alert->tracker_url());
    m_trackerUpdates[torrent].insert(trackerURL);

    // Of the four tracker alerts, the reply is the one that carries a peer count. The local
    // endpoint goes with it, since one tracker can be announced to from several of them.
    if (alert->type() == lt::tracker_reply_alert::alert_type)
    {
        const int numPeers = static_cast<const lt::tracker_reply_alert *>(alert)->num_peers;
        torrent->recordTrackerReply(trackerURL, alert->local_endpoint, numPeers);
    }
}

// Marks the entries before emitting, so that receivers of the signal find them already marked. The
// map is cleared last because the signal passes it on. With nothing noted, no signal is sent.
void SessionImpl::flushTrackerEntryUpdates()
{
    if (m_trackerUpdates.isEmpty())
        return;

    for (auto it = m_trackerUpdates.cbegin(); it != m_trackerUpdates.cend(); ++it)
    {
        // The keys are stored as base class pointers; handleTrackerAlert enters TorrentImpl
        // objects, so the downcast holds.
        auto *torrent = static_cast<TorrentImpl *>(it.key());
        for (const QString &trackerURL : it.value())
            torrent->markTrackerEntryUpdated(trackerURL);
    }

    emit trackerEntriesUpdated(m_trackerUpdates);
    m_trackerUpdates.clear();
}

// Logs the peer with the flag false and no reason, where handlePeerBlockedAlert passes true and a
// reason.
void SessionImpl::handlePeerBanAlert(const lt::peer_ban_alert *alert)
{
    const QString ip = toString(alert->endpoint.address());
    if (!ip.isEmpty())
        Logger::instance()->appendPeerEvent(ip, false, {});
}

void SessionImpl::handlePeerBlockedAlert(const lt::peer_blocked_alert *alert)
{
    QString reason;
    switch (alert->reason)
    {
    case lt::peer_blocked_alert::ip_filter:
        reason = tr("IP filter", "this peer was blocked. Reason: IP filter.");
        break;
    case lt::peer_blocked_alert::port_filter:
        reason = tr("port filter", "this peer was blocked. Reason: port filter.");
        break;
    case lt::peer_blocked_alert::i2p_mixed:
        reason = tr("%1 mixed mode restrictions", "this peer was blocked. Reason: I2P mixed mode restrictions.").arg(u"I2P"_qs);
        break;
    case lt::peer_blocked_alert::privileged_ports:
        reason = tr("use of privileged port", "this peer was blocked. Reason: use of privileged port.");
        break;
    case lt::peer_blocked_alert::utp_disabled:
        reason = tr("%1 is disabled", "this peer was blocked. Reason: uTP is disabled.").arg(QString::fromUtf8("\xce\xbcTP"));
        break;
    case lt::peer_blocked_alert::tcp_disabled:
        reason = tr("%1 is disabled", "this peer was blocked. Reason: TCP is disabled.").arg(u"TCP"_qs);
        break;
    // A reason without a case of its own leaves the text empty, and the event is still logged.
    default:
        break;
    }

    const QString ip = toString(alert->endpoint.address());
    if (!ip.isEmpty())
        Logger::instance()->appendPeerEvent(ip, true, reason);
}

// If error is set, the lookup itself failed and the alert's own message is logged; otherwise the
// server sent a message, which error_message() returns.
void SessionImpl::handleUrlSeedAlert(const lt::url_seed_alert *alert)
{
    const TorrentImpl *torrent = m_torrentTable.value(torrentIDOf(alert->handle));
    if (!torrent)
        return;

    if (alert->error)
    {
        // The values go into one arg() call, which replaces the markers in a single pass. A URL
        // may contain "%3A", and with chained calls its "%3" would be taken for the third marker.
        logMessage(tr("URL seed DNS lookup failed. Torrent: \"%1\". URL: \"%2\". Error: \"%3\"")
            .arg(torrent->name(), QString::fromUtf8(alert->server_url()), QString::fromStdString(alert->message()))
            , Log::WARNING);
    }
    else
    {
        logMessage(tr("Received error message from URL seed. Torrent: \"%1\". URL: \"%2\". Message: \"%3\"")
            .arg(torrent->name(), QString::fromUtf8(alert->server_url()), QString::fromUtf8(alert->error_message()))
            , Log::WARNING);
    }
}

void SessionImpl::handleFileErrorAlert(const lt::file_error_alert *alert)
{
    TorrentImpl *torrent = m_torrentTable.value(torrentIDOf(alert->handle));
    if (!torrent)
        return;

    // The torrent gets each of these alerts; the check below limits just the log entry and the
    // signal.
    torrent->handleAlert(alert);

    const TorrentID id = torrent->id();
    // Fifty errors of one torrent in quick succession give one log entry and one fullDiskError.
    // Each of them restarts the timer below, so the quiet period counts from the last.
    if (!m_recentFileErrors.contains(id))
    {
        m_recentFileErrors.insert(id);

        const QString msg = QString::fromStdString(alert->message());
        logMessage(tr("File error alert. Torrent: \"%1\". File: \"%2\". Reason: \"%3\"")
            .arg(torrent->name(), QString::fromLocal8Bit(alert->filename()), msg)
            , Log::WARNING);
        emit fullDiskError(torrent, msg);
    }

    // reports of one torrent are coalesced until a quiet second has passed
    m_fileErrorTimer->start();
}

// Logs each report but acts only on a change. The first address has nothing to differ from and is
// just stored; the same address again does nothing; a different one makes all torrents announce
// anew if the setting allows it. The address is stored with the setting off too, so a later
// comparison uses the latest one.
void SessionImpl::handleExternalIPAlert(const lt::external_ip_alert *alert)
{
    const QString externalIP = toString(alert->external_address);
    logMessage(tr("Detected external IP. IP: \"%1\"").arg(externalIP), Log::INFO);

    if (m_lastExternalIp != externalIP)
    {
        if (isReannounceWhenAddressChangedEnabled() && !m_lastExternalIp.isEmpty())
            reannounceToAllTrackers();
        m_lastExternalIp = externalIP;
    }
}

void SessionImpl::handleListenSucceededAlert(const lt::listen_succeeded_alert *alert)
{
    const QString proto = toString(alert->socket_type);
    // Protocol and port share a field, as in "TCP/6881". The port is turned into text first
    // because arg() with several values takes strings.
    logMessage(tr("Successfully listening on IP. IP: \"%1\". Port: \"%2/%3\"")
        .arg(toString(alert->address), proto, QString::number(alert->port)), Log::INFO);
}

void SessionImpl::handleListenFailedAlert(const lt::listen_failed_alert *alert)
{
    const QString proto = toString(alert->socket_type);
    // The system's error text is read in the local 8-bit encoding, unlike alert->message(), which
    // is read as UTF-8 elsewhere. A failed listen is logged as critical, a successful one as
    // information.
    logMessage(tr("Failed to listen on IP. IP: \"%1\". Port: \"%2/%3\". Reason: \"%4\"")
        .arg(toString(alert->address), proto, QString::number(alert->port)
            , QString::fromLocal8Bit(alert->error.message().c_str())), Log::CRITICAL);
}

void SessionImpl::handlePortmapErrorAlert(const lt::portmap_error_alert *alert)
{
    logMessage(tr("UPnP/NAT-PMP port mapping failed. Message: \"%1\"")
        .arg(QString::fromStdString(alert->message())), Log::WARNING);
}

void SessionImpl::handlePortmapAlert(const lt::portmap_alert *alert)
{
    logMessage(tr("UPnP/NAT-PMP port mapping succeeded. Message: \"%1\"")
        .arg(QString::fromStdString(alert->message())), Log::INFO);
}

// The alerts named here are lost to the handlers, so the log entry is the trace that remains. A 1
// at position 124 of the text, counted from 0, means that alerts of type 3 were dropped, as 127 -
// 3 = 124.
void SessionImpl::handleAlertsDroppedAlert(const lt::alerts_dropped_alert *alert)
{
    // bitset text: the digit at position 127 - t stands for alert type t
    logMessage(tr("Error: Internal alert queue is full and alerts are dropped, you might see degraded performance. Dropped alert type: \"%1\". Message: \"%2\"")
        .arg(QString::fromStdString(alert->dropped_alerts.to_string()), QString::fromStdString(alert->message())), Log::CRITICAL);
}

void SessionImpl::handleSocks5Alert(const lt::socks5_alert *alert)
{
    // Alerts without an error are ignored.
    if (alert->error)
    {
        logMessage(tr("SOCKS5 proxy error. Message: \"%1\"")
            .arg(QString::fromStdString(alert->message())), Log::WARNING);
    }
}

// Brings the torrents up to date first and then emits one signal for all of them, so receivers see
// the new state. The hashes come from the status itself, with no call through a handle. A status
// with no torrent in the table, as for a metadata fetch, is skipped.
void SessionImpl::handleStateUpdateAlert(const lt::state_update_alert *alert)
{
    QList<Torrent *> updatedTorrents;
    updatedTorrents.reserve(static_cast<qsizetype>(alert->status.size()));

    for (const lt::torrent_status &status : alert->status)
    {
        const auto id = TorrentID::fromInfoHash(InfoHash(status.info_hashes));
        TorrentImpl *const torrent = m_torrentTable.value(id);
        if (!torrent)
            continue;

        torrent->handleStateUpdate(status);
        updatedTorrents << torrent;
    }

    if (!updatedTorrents.isEmpty())
        emit torrentsUpdated(updatedTorrents);

    // Called even if no torrent was updated: the alert still answers a request made by
    // enqueueRefresh, and the refresh cycle depends on its being counted.
    consumeRefreshFlag();
}

// Two calls make up a round. The first finds the flag set by enqueueRefresh and clears it; the
// second finds it clear and arms the next timer. This fits the two requests made by one timer
// shot, and the next round starts only after both calls.
void SessionImpl::consumeRefreshFlag()
{
    if (m_refreshScheduled)
        m_refreshScheduled = false;
    else
        enqueueRefresh();
}

// Arms a single shot, so the interval is read anew for each round and a changed setting takes
// effect with the next one. With this as context, the shot is dropped if the session object is
// destroyed first. Call it with the flag clear, or two timers would run side by side.
void SessionImpl::enqueueRefresh()
{
    QTimer::singleShot(refreshInterval(), Qt::CoarseTimer, this, [this]()
    {
        m_engineSession->post_torrent_updates();
        m_engineSession->post_session_stats();
    });

    // singleShot returns at once, so the flag is set before the requests go out and before their
    // answers can arrive.
    m_refreshScheduled = true;
}
