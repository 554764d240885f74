#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/ (set FUZZ_BUILD_DIR to build elsewhere)
# and runs each for FUZZ_SECONDS (default 30) from its committed seed corpus. Exits non-zero when a target
# finds a crash, a failed check or a leak; the input that did it is kept in the build folder's artifacts/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup-deps.sh" fuzz
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-30}"

CXX=clang++ cmake -S "$root" -B "$build" -DDRAVELO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
failed=()
while read -r target; do
    [ -n "$target" ] || continue
    exe="$build/fuzz/$target"
    seeds="$root/fuzz/corpus/${target#fuzz_}"
    # New inputs go to a scratch corpus in the build folder; the committed seeds stay as they are.
    work="$build/corpus/$target"
    artifacts="$build/artifacts/$target/"
    mkdir -p "$work" "$artifacts"
    log="$build/$target.log"
    echo "== $target: ${seconds} s from $seeds"
    if "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts" "$work" "$seeds" >"$log" 2>&1; then
        runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)"
        echo "   passed: ${runs:-?} executions, $(find "$work" -type f | wc -l) inputs in the corpus"
    else
        echo "   FAILED: $target (log $log, input in $artifacts)"
        grep -E 'check failed|ERROR: |runtime error|SUMMARY' "$log" | head -20 | sed 's/^/   /' || true
        failed+=("$target")
    fi
done <"$build/fuzz-targets.txt"

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzing found faults in: ${failed[*]}"
    exit 1
fi
echo "Fuzzing: every target ran ${seconds} s without a fault"
