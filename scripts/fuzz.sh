#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz, replays every seed
# corpus, then runs each target for FWH_FUZZ_SECONDS seconds (default 60) on
# a copy of its corpus, up to FWH_FUZZ_JOBS (default: the number of cores)
# at once. Fails on any crash, leak, timeout or sanitizer report; prints
# the executions per target.
#
# scripts/fuzz.sh --run TARGET [ARGS...] builds TARGET only and runs it with
# the given libFuzzer arguments (a file to replay, a corpus folder, -runs=N,
# ...); its crash, leak and timeout files go to build/fuzz/runs/, never into
# the working folder.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FWH_FUZZ_SECONDS:-60}
jobs=${FWH_FUZZ_JOBS:-$(nproc)}
dir=build/fuzz
runs=$dir/runs

if [ "${1:-}" = --run ] && { [ $# -lt 2 ] || [ ! -d "fuzz/corpus/$2" ]; }; then
    echo "usage: scripts/fuzz.sh --run TARGET [libFuzzer arguments]; targets:" $(ls fuzz/corpus) >&2
    exit 2
fi

cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DFWH_QT_MAJOR=6 \
    -DFWH_FUZZ=ON -DFWH_BUILD_TESTS=OFF >/dev/null

if [ "${1:-}" = --run ]; then
    name=$2
    shift 2
    cmake --build "$dir" --parallel "${FWH_JOBS:-$(nproc)}" --target "fuzz_$name"
    mkdir -p "$runs"
    exec "$dir/fuzz/fuzz_$name" -artifact_prefix="$runs/$name-" "$@"
fi

cmake --build "$dir" --parallel "$(nproc)"
(cd "$dir" && ctest --output-on-failure --parallel "$(nproc)" </dev/null)

rm -rf "$runs"
mkdir -p "$runs"

targets=()
for corpus in fuzz/corpus/*/; do
    targets+=("$(basename "$corpus")")
done

run_target() {
    local name=$1
    cp -r "fuzz/corpus/$name" "$runs/$name-corpus"
    # -timeout: a single input taking this long is a finding (a hang)
    local rc=0
    "$dir/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
        -print_final_stats=1 -artifact_prefix="$runs/$name-" \
        "$runs/$name-corpus" >"$runs/$name.log" 2>&1 </dev/null || rc=$?
    echo $rc >"$runs/$name.rc"
}

for name in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    run_target "$name" &
done
wait

status=0
for name in "${targets[@]}"; do
    if [ "$(cat "$runs/$name.rc" 2>/dev/null)" = 0 ]; then
        result=ok
    else
        result=FAILED
        status=1
    fi
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$runs/$name.log" | tail -1)
    printf '%-16s %-6s %s executions\n' "$name" "$result" "${execs:-?}"
    if [ "$result" = FAILED ]; then
        tail -n 60 "$runs/$name.log"
        ls "$runs/$name-"* 2>/dev/null | grep -v -- '-corpus$' || true
    fi
done
exit $status
