#!/usr/bin/env bash
# Installs what is missing, builds fernwhistle-headless and starts it with
# the default profile (or the options given, e.g. --profile=DIR).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh 6 -DFWH_BUILD_TESTS=OFF
exec build/qt6/src/fernwhistle-headless "$@"
