#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing for building, running
# and testing. Idempotent: does nothing when everything is there.
set -euo pipefail

BUILD_PACKAGES=(
    cmake ninja-build g++ pkg-config ccache
    qt6-base-dev qt6-base-private-dev libqt6sql6-sqlite qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
    qtbase5-dev libqt5sql5-sqlite qttools5-dev qttools5-dev-tools
    libtorrent-rasterbar-dev libboost-dev libssl-dev zlib1g-dev
)
TEST_PACKAGES=(
    aria2
    mktorrent
    python3
    python3-libtorrent
    python3-feedparser
    openssl
    curl
    gzip
    util-linux
    wrk
    sqlite3
    clang-14 libclang-rt-14-dev
    miniupnpd-nftables miniupnpc nftables iproute2
    libmaxmind-db-writer-perl mmdb-bin python3-maxminddb iso-codes
    chromium
    nodejs
)

wanted=("${BUILD_PACKAGES[@]}")
if [ "${1:-}" = "--with-tests" ]; then
    wanted+=("${TEST_PACKAGES[@]}")
fi

# The browser tests drive Chromium through playwright-core, pinned in
# tests/package.json; npm comes with Debian's nodejs only as its own package.
install_node_modules() {
    [ "${1:-}" = "--with-tests" ] || return 0
    [ -d tests/node_modules/playwright-core ] && return 0
    if ! command -v npm >/dev/null; then
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm </dev/null
    fi
    (cd tests && npm ci --no-audit --no-fund --loglevel=error)
}

cd "$(dirname "$0")/.."
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo

missing=()
for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    install_node_modules "${1:-}"
    exit 0
fi

echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq

# The UPnP gateway is only run by the tests, inside network namespaces: its
# package must neither ask questions nor start a system service.
policy_rc=
if [[ " ${missing[*]} " == *" miniupnpd-nftables "* ]]; then
    echo "miniupnpd miniupnpd/start_daemon boolean false" | $SUDO debconf-set-selections
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        policy_rc=/usr/sbin/policy-rc.d
        printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy_rc" >/dev/null
        $SUDO chmod 755 "$policy_rc"
    fi
fi

status=0
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null || status=$?
[ -n "$policy_rc" ] && $SUDO rm -f "$policy_rc"
[ $status -eq 0 ] && install_node_modules "${1:-}"
exit $status
