#!/usr/bin/env bash
# Installs what is missing, checks that no source folder includes one above
# it, builds both programs and runs the test suite against each build.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh --with-tests
scripts/check-layering.py
status=0
for qt in 6 5; do
    echo "=== Qt $qt build"
    scripts/build.sh "$qt"
    echo "=== Qt $qt tests"
    # Many tests run the real program with engines on loopback: half the
    # cores keeps a busy machine from timing them out.
    (cd "build/qt$qt" && ctest --output-on-failure --parallel "${FWH_JOBS:-$(( ($(nproc) + 1) / 2 ))}" </dev/null) || status=1
    # FWH_DROP_BUILDS=1 (CI): a tree whose tests ran is removed, so the
    # next build does not need the disk of both
    if [ -n "${FWH_DROP_BUILDS:-}" ]; then rm -rf "build/qt$qt"; fi
done
exit $status
