#!/usr/bin/env bash
# Builds one variant and runs every benchmark against it:
#   scripts/bench.sh [6|5] [bench/run.py options, e.g. --smoke or --only restore]
set -euo pipefail
cd "$(dirname "$0")/.."
qt=6
if [ "${1:-}" = 5 ] || [ "${1:-}" = 6 ]; then
    qt=$1
    shift
fi
scripts/build.sh "$qt"
program=build/qt$qt/src/fernwhistle-headless
[ "$qt" = 5 ] && program=$program-qt5
exec /usr/bin/python3 bench/run.py --program "$program" --bench-bin "build/qt$qt/bench" \
    --work "build/bench-work" "$@"
