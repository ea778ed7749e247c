#!/bin/sh
# The pruner's figures: listing a directory of 100,000 application files (from
# the board name "prune" to the file-name prompt) side by side with `ls -l`,
# and reading a 3.2 MB application file into the field list.
set -eu
build=${1:?usage: pruner_bench.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/apps"
(cd "$work/apps" && seq -f 'n%06g.app' 1 100000 | xargs touch)

now_ns() { date +%s%N; }
best_fernapp=999999999999
best_ls=999999999999
for round in 1 2 3 4 5; do
    # Interleaved, so that both see the same state of the caches.
    t0=$(now_ns)
    (cd "$work/apps" && printf 'prune\n' | "$build/fernapp" >/dev/null 2>&1 || true)
    t1=$(now_ns)
    (cd "$work/apps" && ls -l >/dev/null)
    t2=$(now_ns)
    [ $((t1 - t0)) -lt "$best_fernapp" ] && best_fernapp=$((t1 - t0))
    [ $((t2 - t1)) -lt "$best_ls" ] && best_ls=$((t2 - t1))
done
echo "Pruner listing of 100,000 application files (best of 5, interleaved):"
awk -v f="$best_fernapp" -v l="$best_ls" 'BEGIN {
    printf "  fernapp prune to prompt  %8.1f ms\n", f / 1e6
    printf "  ls -l                    %8.1f ms\n", l / 1e6
    printf "  ratio                    %8.2f   (target: at most 2.00)\n", f / l
}'
echo
echo "Reading an application file into the field list (target: linear in size):"
cmake --build "$build" --target fernapp_field_bench >/dev/null
"$build/fernapp_field_bench" "$work"
