// Subnet text from the web UI's authentication whitelist and the
// preferences.

#include "foundation/network.h"

#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, const size_t size)
{
    const QString text = FuzzSupport::text(data, size);
    (void)Utils::Network::isIPAddressText(text);

    const std::optional<IPSubnet> subnet = Utils::Network::subnetFromText(text);
    if (!subnet)
        return 0;

    FUZZ_CHECK(!subnet->first.isNull());
    const int maxPrefix = (subnet->first.protocol() == QAbstractSocket::IPv4Protocol) ? 32 : 128;
    FUZZ_CHECK((subnet->second >= 0) && (subnet->second <= maxPrefix));

    // The stored text reads back as the same subnet (the toolkit may leave
    // host bits set in odd text; they then read back cleared).
    const std::optional<IPSubnet> again = Utils::Network::subnetFromText(Utils::Network::subnetText(*subnet));
    FUZZ_CHECK(again && (again->second == subnet->second));
    FUZZ_CHECK(again->first.isInSubnet(*subnet) && subnet->first.isInSubnet(*again));
    FUZZ_CHECK(Utils::Network::subnetFromText(Utils::Network::subnetText(*again)) == again);

    FUZZ_CHECK(Utils::Network::addressInSubnets(subnet->first, {*subnet}));
    (void)Utils::Network::addressInSubnets(QHostAddress(QHostAddress::LocalHost), {*subnet});
    return 0;
}
