#!/usr/bin/env bash
# Builds the Qt 6 variant with AddressSanitizer and UndefinedBehaviorSanitizer
# in build/asan-qt6 and runs the test suite there. Fails on a failing test
# and on any sanitizer report, also from child processes.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/asan-qt6
cmake -S . -B "$dir" -G Ninja -DFWH_QT_MAJOR=6 -DFWH_SANITIZE=ON "$@" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"

reports=$dir/sanitizer-reports
mkdir -p "$reports"
rm -f "$reports"/*
status=0
# under the sanitizers every test runs slower: half the cores, as test.sh
(cd "$dir" && ctest --output-on-failure --parallel "${FWH_JOBS:-$(( ($(nproc) + 1) / 2 ))}" </dev/null) || status=1

shopt -s nullglob
found=("$reports"/*)
if [ ${#found[@]} -gt 0 ]; then
    echo "=== ${#found[@]} sanitizer report(s):"
    for report in "${found[@]}"; do
        echo "--- $report"
        cat "$report"
    done
    status=1
fi
exit $status
