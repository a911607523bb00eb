/*
 * Polls a condition and, while it does not hold, has the seed connect to the given loopback port.
 * The condition is tested first, so one that already holds causes no offer.
 */
#include "programseeding.h"

#include <libtorrent/address.hpp>

#include <QElapsedTimer>
#include <QTest>

bool ProgramSeeding::offerUntil(const lt::torrent_handle &seed, const quint16 port
    , const std::function<bool ()> &condition, const int timeoutMs)
{
    QElapsedTimer sinceOffer;
    return QTest::qWaitFor([&]
    {
        if (condition())
            return true;
        if (!sinceOffer.isValid() || (sinceOffer.elapsed() >= 500))
        {
            seed.connect_peer({lt::make_address_v4("127.0.0.1"), port});
            sinceOffer.start();
        }
        return false;
    }, timeoutMs);
}
