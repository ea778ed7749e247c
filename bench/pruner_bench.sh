#!/bin/sh
# The pruner's figures: listing a directory of 100,000 application files (from
# the board name "prune" to the file-name prompt) side by side with `ls -l`,
# and reading a 3.2 MB application file into the field list. Exits 1 when a
# figure misses its target.
set -eu
build=${1:?usage: pruner_bench.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/apps"
(cd "$work/apps" && seq -f 'n%06g.app' 1 100000 | xargs touch)

now_ns() { date +%s%N; }
: >"$work/fernapp.ns"
: >"$work/ls.ns"
for round in 1 2 3 4 5 6 7; do
    # Interleaved, so that both see the same state of the caches.
    t0=$(now_ns)
    (cd "$work/apps" && printf 'prune\n' | "$build/fernapp" >/dev/null 2>&1 || true)
    t1=$(now_ns)
    (cd "$work/apps" && ls -l >/dev/null)
    t2=$(now_ns)
    echo $((t1 - t0)) >>"$work/fernapp.ns"
    echo $((t2 - t1)) >>"$work/ls.ns"
done
# The median and range in ms: "M (A-B)".
spread_ms() {
    sort -n "$1" | awk '{ v[NR] = $1 / 1e6 } END {
        printf "%.1f (%.1f-%.1f)\n", v[(NR + 1) / 2], v[1], v[NR] }'
}
median_ns() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[(NR + 1) / 2] }'; }
echo "Pruner listing of 100,000 application files (ms, median and range of 7 interleaved runs):"
echo "  fernapp prune to prompt  $(spread_ms "$work/fernapp.ns")"
echo "  ls -l                    $(spread_ms "$work/ls.ns")"
status=0
awk -v f="$(median_ns "$work/fernapp.ns")" -v l="$(median_ns "$work/ls.ns")" 'BEGIN {
    r = f / l
    printf "  ratio of the medians     %8.2f   (target: at most 2.00) %s\n", r, r <= 2 ? "ok" : "MISSED"
    exit r <= 2 ? 0 : 1
}' || status=1
echo
echo "Reading an application file into the field list (target: linear in size):"
cmake --build "$build" --target fernapp_field_bench >/dev/null
"$build/fernapp_field_bench" "$work" || status=1
exit $status
