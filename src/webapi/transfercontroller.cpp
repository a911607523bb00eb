/*
 * Answers web requests about transfer figures, speed limits and peer bans by reading or changing
 * the one BitTorrent session; the controller keeps no state of its own. The base class finds the
 * slot by the action's name and fills params() before running it. Slots that read leave their
 * answer through setResult(), while those that change something leave none. A missing or
 * unreadable parameter raises an APIError before the session is changed.
 */
#include "transfercontroller.h"

#include <limits>
#include <optional>

#include <QJsonObject>
#include <QStringView>

#include "foundation/global.h"
#include "foundation/text.h"
#include "session/session.h"
#include "session/sessionstatus.h"
#include "torrent/peeraddress.h"
#include "webserver/apierror.h"

namespace
{
    // Clients read the result of infoAction() by these exact keys.
    const QString KEY_TRANSFER_DLSPEED = u"dl_info_speed"_qs;
    const QString KEY_TRANSFER_DLDATA = u"dl_info_data"_qs;
    const QString KEY_TRANSFER_DLRATELIMIT = u"dl_rate_limit"_qs;
    const QString KEY_TRANSFER_UPSPEED = u"up_info_speed"_qs;
    const QString KEY_TRANSFER_UPDATA = u"up_info_data"_qs;
    const QString KEY_TRANSFER_UPRATELIMIT = u"up_rate_limit"_qs;
    const QString KEY_TRANSFER_DHT_NODES = u"dht_nodes"_qs;
    const QString KEY_TRANSFER_CONNECTION_STATUS = u"connection_status"_qs;

    const QString PARAM_LIMIT = u"limit"_qs;
    const QString PARAM_MODE = u"mode"_qs;
    const QString PARAM_PEERS = u"peers"_qs;
}

void TransferController::infoAction()
{
    const auto *session = BitTorrent::Session::instance();
    const BitTorrent::SessionStatus &sessionStatus = session->status();

    // This stays as it is while the session is not listening, whatever hasIncomingConnections
    // says.
    QString connectionStatus = u"disconnected"_qs;
    if (session->isListening())
        connectionStatus = sessionStatus.hasIncomingConnections ? u"connected"_qs : u"firewalled"_qs;

    setResult(QJsonObject {
        {KEY_TRANSFER_DLSPEED, static_cast<qint64>(sessionStatus.payloadDownloadRate)},
        {KEY_TRANSFER_DLDATA, static_cast<qint64>(sessionStatus.totalPayloadDownload)},
        {KEY_TRANSFER_UPSPEED, static_cast<qint64>(sessionStatus.payloadUploadRate)},
        {KEY_TRANSFER_UPDATA, static_cast<qint64>(sessionStatus.totalPayloadUpload)},
        {KEY_TRANSFER_DLRATELIMIT, session->downloadSpeedLimit()},
        {KEY_TRANSFER_UPRATELIMIT, session->uploadSpeedLimit()},
        {KEY_TRANSFER_DHT_NODES, static_cast<qint64>(sessionStatus.dhtNodes)},
        {KEY_TRANSFER_CONNECTION_STATUS, connectionStatus}
    });
}

void TransferController::speedLimitsModeAction()
{
    setResult(QString::number(BitTorrent::Session::instance()->isAlternativeGlobalSpeedLimitEnabled() ? 1 : 0));
}

void TransferController::setSpeedLimitsModeAction()
{
    requireParameters({PARAM_MODE});

    // Any number but 0 switches the alternative limits on, so 2 and -1 act like 1. Text that does
    // not read as a number is refused, since taking it as 0 would switch them off.
    const std::optional<int> mode = Utils::Text::intFromText(params().value(PARAM_MODE));
    if (!mode)
        throw APIError(APIErrorKind::BadRequest, tr("'%1': invalid argument").arg(PARAM_MODE));

    BitTorrent::Session::instance()->setAlternativeGlobalSpeedLimitEnabled(*mode != 0);
}

void TransferController::toggleSpeedLimitsModeAction()
{
    auto *session = BitTorrent::Session::instance();
    session->setAlternativeGlobalSpeedLimitEnabled(!session->isAlternativeGlobalSpeedLimitEnabled());
}

void TransferController::uploadLimitAction()
{
    setResult(QString::number(BitTorrent::Session::instance()->uploadSpeedLimit()));
}

void TransferController::downloadLimitAction()
{
    setResult(QString::number(BitTorrent::Session::instance()->downloadSpeedLimit()));
}

int TransferController::limitParameter() const
{
    // This makes the dereference below valid: integerParameter() returns no value only when the
    // parameter is absent.
    requireParameters({PARAM_LIMIT});

    // A value beyond 32 bits is huge, so no limit; its low 32 bits could be
    // any limit at all. Text that is no number is refused: it would clear
    // the limit.
    const qlonglong limit = *integerParameter(PARAM_LIMIT);
    // Both 0 and 5000000000 become -1, where a bare cast would turn the latter into 705032704.
    // Other values within int, negative ones included, pass unchanged. A number beyond even 64
    // bits never gets here, as integerParameter() throws.
    if ((limit == 0) || (limit < std::numeric_limits<int>::min()) || (limit > std::numeric_limits<int>::max()))
        return -1;
    return static_cast<int>(limit);
}

void TransferController::setUploadLimitAction()
{
    BitTorrent::Session::instance()->setUploadSpeedLimit(limitParameter());
}

void TransferController::setDownloadLimitAction()
{
    BitTorrent::Session::instance()->setDownloadSpeedLimit(limitParameter());
}

void TransferController::banPeersAction()
{
    requireParameters({PARAM_PEERS});

    // parts that are no address with a port are skipped, not refused
    auto *session = BitTorrent::Session::instance();
    for (const QString &part : params().value(PARAM_PEERS).split(u'|'))
    {
        // The port is needed for the part to parse but is then dropped: the ban covers the whole
        // IP. The view points into part, which outlives it within this round of the loop.
        const PeerAddress address = PeerAddress::parse(QStringView(part).trimmed());
        if (!address.ip.isNull())
            session->banIP(address.ip.toString());
    }
}
