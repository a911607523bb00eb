// The engine's IP filter: the rules of the filter file (parsed on a thread
// of its own) and the banned addresses, installed together in one call.

#include "sessionimpl.h"

#include <libtorrent/address.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/session.hpp>

#include <QHostAddress>

#include "foundation/global.h"
#include "foundation/logger.h"
#include "foundation/network.h"
#include "filterparserthread.h"

using namespace BitTorrent;

namespace
{
    bool parseBannedAddress(const QString &text, lt::address &address)
    {
        lt::error_code ec;
        address = lt::make_address(text.toLatin1().constData(), ec);
        return !ec;
    }

    // One text per address: the forms of one IPv6 address become one.
    QString canonicalAddressText(const QString &text)
    {
        return QHostAddress(text).toString();
    }
}

void SessionImpl::enableIPFilter()
{
    if (!m_filterParser)
    {
        m_filterParser = new FilterParserThread(this);
        connect(m_filterParser.data(), &FilterParserThread::IPFilterParsed, this, &SessionImpl::handleIPFilterParsed);
        connect(m_filterParser.data(), &FilterParserThread::IPFilterError, this, &SessionImpl::handleIPFilterError);
    }
    m_filterParser->startParsing(ipFilterFile());
}

void SessionImpl::disableIPFilter()
{
    if (m_filterParser)
    {
        m_filterParser->disconnect(this);
        // stops a running parse and waits for it; its result is dropped
        delete m_filterParser.data();
    }

    lt::ip_filter filter;
    addBannedIPsToFilter(filter);
    m_engineSession->set_ip_filter(filter);
}

void SessionImpl::handleIPFilterParsed(const int ruleCount)
{
    if (m_filterParser)
    {
        lt::ip_filter filter = m_filterParser->parsedFilter();
        addBannedIPsToFilter(filter);
        m_engineSession->set_ip_filter(filter);
    }
    logMessage(tr("Successfully parsed the IP filter file. Number of rules applied: %1").arg(ruleCount));
    emit IPFilterParsed(false, ruleCount);
}

void SessionImpl::handleIPFilterError()
{
    lt::ip_filter filter;
    addBannedIPsToFilter(filter);
    m_engineSession->set_ip_filter(filter);
    logMessage(tr("Failed to parse the IP filter file"), Log::WARNING);
    emit IPFilterParsed(true, 0);
}

void SessionImpl::addBannedIPsToFilter(lt::ip_filter &filter) const
{
    const QStringList banned = bannedIPs();
    for (const QString &ip : banned)
    {
        lt::address address;
        if (parseBannedAddress(ip, address))
            filter.add_rule(address, address, lt::ip_filter::blocked);
    }
}

QStringList SessionImpl::bannedIPs() const
{
    return m_bannedIPs;
}

void SessionImpl::setBannedIPs(const QStringList &newList)
{
    if (newList == m_bannedIPs.get())
        return;

    QStringList filteredList;
    for (const QString &ip : newList)
    {
        if (!Utils::Network::isIPAddressText(ip))
        {
            logMessage(tr("Rejected invalid IP address while applying the list of banned IP addresses. IP: \"%1\"").arg(ip), Log::WARNING);
            continue;
        }
        filteredList << canonicalAddressText(ip);
    }
    filteredList.sort(Qt::CaseSensitive);
    filteredList.removeDuplicates();

    if (filteredList == m_bannedIPs.get())
        return;

    m_bannedIPs = filteredList;
    m_ipFilterApplied = false;
    configureDeferred();
}

void SessionImpl::banIP(const QString &ip)
{
    if (!Utils::Network::isIPAddressText(ip))
        return;

    // stored like setBannedIPs stores it, so that one address is listed once
    const QString canonicalIP = canonicalAddressText(ip);
    QStringList bannedList = m_bannedIPs;
    if (bannedList.contains(canonicalIP))
        return;

    lt::address address;
    if (!parseBannedAddress(canonicalIP, address))
        return;

    // at once, without parsing the filter file again
    lt::ip_filter filter = m_engineSession->get_ip_filter();
    filter.add_rule(address, address, lt::ip_filter::blocked);
    m_engineSession->set_ip_filter(filter);

    bannedList << canonicalIP;
    bannedList.sort(Qt::CaseSensitive);
    m_bannedIPs = bannedList;
}
