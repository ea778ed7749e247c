#!/bin/sh
# Runs each fuzz target for a number of seconds on a scratch copy of its seed
# corpus, so that what the fuzzer adds stays out of the repository, and prints
# the executions of each. The targets run side by side, one process each.
# Fails when any target finds something; the input that did it is kept in
# <build>/fuzz-work/<target>/.
#   sh fuzz/run.sh BUILD_DIR SECONDS TARGET...
set -eu
build=$1
seconds=$2
shift 2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work="$build/fuzz-work"

# One target's run; its status goes to <dir>/status.
run_target() {
    target=$1
    dir="$work/$target"
    log="$dir/fuzz.log"
    status=0
    "$build/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$dir/" "$dir/corpus" >"$log" 2>&1 || status=$?
    echo "$status" >"$dir/status"
}

for target in "$@"; do
    dir="$work/$target"
    rm -rf "$dir"
    mkdir -p "$dir/corpus"
    cp "$source_dir/fuzz/corpus/$target/"* "$dir/corpus/"
    echo "fuzz: $target for ${seconds}s"
    run_target "$target" &
done
wait

summary=""
failed=0
for target in "$@"; do
    dir="$work/$target"
    log="$dir/fuzz.log"
    status=$(cat "$dir/status" 2>/dev/null || echo 1)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ "$status" -eq 0 ]; then
        result="no finding"
    else
        failed=1
        found=$(ls "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* 2>/dev/null | head -n 1)
        result="FINDING (exit $status) ${found:-see $log}"
        grep -E 'invariant broken|ERROR:|SUMMARY:|runtime error' "$log" | head -n 5 >&2 || true
    fi
    summary="$summary$(printf '%-16s %12s executions  %s' "$target" "${runs:-?}" "$result")
"
done

printf '\n%s' "$summary"
exit "$failed"
