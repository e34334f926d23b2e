#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang in BUILD (default build-fuzz) and runs each
# over its committed corpus (fuzz/corpus/<harness>/) and then on new inputs for FUZZ_SECONDS
# seconds (default 60), FUZZ_JOBS harnesses at a time (default: the number of cores).
# FUZZ_HARNESSES limits the run to the harnesses named (separated by blanks).
#
# New inputs that reach new code are kept in BUILD/fuzz-corpus/<harness>/, so that later runs
# start from them; the committed corpus is only read. A crash, leak, timeout (-timeout=5), memory
# use above 2048 MB or a sanitizer report fails the run: the harness and the saved input
# (BUILD/fuzz-artifacts/<harness>/) are named, and the run exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DPM_FUZZ=ON >/dev/null
cmake --build "$build" --target pm_fuzzers -j"${BUILD_JOBS:-$jobs}"
build=$(cd "$build" && pwd)

harnesses=${FUZZ_HARNESSES:-$(sed -n 's/^pm_fuzzer(\([A-Za-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt)}

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export LSAN_OPTIONS=suppressions=$root/fuzz/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Runs one harness; its output goes to BUILD/fuzz-logs/<harness>.log.
run_one() {
    local h=$1
    local work=$build/fuzz-corpus/$h artifacts=$build/fuzz-artifacts/$h log=$build/fuzz-logs/$h.log
    mkdir -p "$work" "$artifacts" "$build/fuzz-logs"
    local seeds=()
    [ -d "$root/fuzz/corpus/$h" ] && seeds=("$root/fuzz/corpus/$h")
    if "$build/fuzz/$h" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=5 \
        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$work" "${seeds[@]}" >"$log" 2>&1; then
        local runs
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        echo "fuzz: $h: clean, ${runs:-?} inputs in ${seconds} s"
    else
        local input kind
        input=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
        kind=$(grep -o -m1 -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer): [a-z-]+|runtime error|out-of-memory|timeout' "$log" || true)
        echo "fuzz: $h FAILED (${kind:-see the log}); input saved as ${input:-(none)}; log $log"
        grep -m1 -B2 -A12 -E 'ERROR:|runtime error' "$log" | sed 's/^/    /' || true
        return 1
    fi
}

failed=0
running=0
for h in $harnesses; do
    if [ ! -x "$build/fuzz/$h" ]; then
        echo "fuzz: no harness $h in $build/fuzz"
        failed=1
        continue
    fi
    run_one "$h" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
exit "$failed"
