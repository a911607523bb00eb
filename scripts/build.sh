#!/usr/bin/env bash
# Configures and builds one variant: scripts/build.sh 6|5 [extra cmake args]
# FWH_JOBS caps the parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
qt=${1:-6}
shift || true
dir=build/qt$qt
cmake -S . -B "$dir" -G Ninja -DFWH_QT_MAJOR="$qt" "$@" >/dev/null
cmake --build "$dir" --parallel "${FWH_JOBS:-$(nproc)}"
