#!/bin/sh
# `make bench`: fernapp's figures in a real pseudo-terminal of 80x25
# (TERM=xterm-256color, LANG=C.UTF-8), side by side with `dialog --inputbox`
# where dialog can be had, each with its target. Then the pruner's figures.
set -eu
build=${1:?usage: run.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
fernapp="$build/fernapp"
probe="$build/fernapp_pty_probe"

cmake --build "$build" --target fernapp fernapp_pty_probe >/dev/null

# dialog, for the comparisons: from Debian when it is missing.
if ! command -v dialog >/dev/null 2>&1; then
    echo "bench: installing dialog for the comparisons" >&2
    if [ "$(id -u)" = 0 ]; then
        (apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq dialog) \
            >/dev/null 2>&1 || true
    elif command -v sudo >/dev/null 2>&1; then
        (sudo -n apt-get update -qq &&
            sudo -n env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq dialog) \
            >/dev/null 2>&1 || true
    fi
fi
dialog=$(command -v dialog 2>/dev/null || true)
[ -n "$dialog" ] || echo "bench: dialog could not be installed: the comparisons with it are skipped" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# "name value" lines of the probe; value KEY FROM-TEXT
value() { printf '%s\n' "$2" | awk -v k="$1" '$1 == k { print $2; exit }'; }

# Typing, the first screen and the peak memory: break with Ctrl+C, then a key.
run=$("$probe" run --type 20 --end '\x03' --end x -- "$fernapp")
per_char=$(value bytes_per_character "$run")
first_bytes=$(value first_screen_bytes "$run")
first_min=$(value first_screen_minimum_bytes "$run")
peak=$(value peak_kib "$run")

dialog_peak=""
startup=""
if [ -n "$dialog" ]; then
    drun=$("$probe" run --end '\r' -- "$dialog" --inputbox x 10 60)
    dialog_peak=$(value peak_kib "$drun")
    startup=$("$probe" startup --reps 60 -- "$fernapp" --vs "$dialog" --inputbox x 10 60)
fi

# Instructions per typed character: runs typing 0 and 20 characters under
# callgrind, the difference divided by 20. The silence that ends a burst is
# longer than the pause before the key wait after a break, so that the last
# key is not typed into the pause.
ir0=""
ir20=""
if command -v valgrind >/dev/null 2>&1; then
    for n in 0 20; do
        "$probe" run --type "$n" --quiet 500 --timeout 30000 --end '\x03' --end x -- \
            valgrind --tool=callgrind --log-file="$work/valgrind.$n.log" \
            --callgrind-out-file="$work/callgrind.$n.out" "$fernapp" >/dev/null
        ir=$(awk '$1 == "summary:" { print $2; exit }' "$work/callgrind.$n.out" 2>/dev/null || true)
        if [ "$n" = 0 ]; then ir0=$ir; else ir20=$ir; fi
    done
else
    echo "bench: valgrind is not installed: the instruction count is skipped" >&2
fi

echo "fernapp in a pseudo-terminal of 80x25, TERM=xterm-256color, LANG=C.UTF-8"
printf '%-44s %24s   %-24s %s\n' "figure" "measured" "target" ""
row() { # name measured target verdict
    printf '%-44s %24s   %-24s %s\n' "$1" "$2" "$3" "$4"
}
verdict() { # value limit: ok when value <= limit
    awk -v v="$1" -v l="$2" 'BEGIN { print (v + 0 <= l + 0) ? "ok" : "MISSED" }'
}

row "bytes per typed character (20, at the end)" "$per_char" "at most 1.1" "$(verdict "$per_char" 1.1)"
ratio=$(awk -v a="$first_bytes" -v b="$first_min" 'BEGIN { printf "%.2f", a / b }')
row "first screen: bytes / minimum" "$first_bytes / $first_min = $ratio" "at most 1.2" "$(verdict "$ratio" 1.2)"
printf '%s\n' "$run" | awk '$1 == "first_screen_part" {
    n = $2; $1 = ""; $2 = ""; sub(/^ +/, ""); parts = parts sep n " " $0; sep = ", " }
    END { print "  where they go: " parts }'

if [ -n "$startup" ]; then
    fm=$(value a_median_ms "$startup")
    dm=$(value b_median_ms "$startup")
    sr=$(value ratio "$startup")
    runs=$(value a_runs "$startup")
    row "exec to first screen, median of $runs (ms)" "$fm vs dialog $dm" "" ""
    row "  fernapp / dialog" "$sr" "at most 0.70" "$(verdict "$sr" 0.70)"
else
    row "exec to first screen vs dialog" "skipped (no dialog)" "at most 0.70" ""
fi

if [ -n "$dialog_peak" ]; then
    mr=$(awk -v a="$peak" -v b="$dialog_peak" 'BEGIN { printf "%.2f", a / b }')
    row "peak memory, VmHWM (KiB)" "$peak vs dialog $dialog_peak" "" ""
    row "  fernapp / dialog" "$mr" "at most 1.00" "$(verdict "$mr" 1.0)"
else
    row "peak memory, VmHWM (KiB)" "$peak" "dialog's (skipped)" ""
fi

if [ -n "$ir0" ] && [ -n "$ir20" ]; then
    ipc=$(awk -v a="$ir0" -v b="$ir20" 'BEGIN { printf "%.0f", (b - a) / 20 }')
    row "instructions per typed character" "$ipc" "at most 20000" "$(verdict "$ipc" 20000)"
    row "  total Ir typing 0 / 20" "$ir0 / $ir20" "" ""
else
    row "instructions per typed character" "skipped" "at most 20000" ""
fi

if [ -f "$here/pruner_bench.sh" ]; then
    echo
    sh "$here/pruner_bench.sh" "$build"
fi

# The hosted mode under load: 200 visitors at once over WebSocket.
if command -v node >/dev/null 2>&1 && [ -x "$build/fernapp-web" ] &&
    cmake --build "$build" --target fernapp_web_page >/dev/null 2>&1; then
    echo
    node "$here/web_load.cjs" "$build"
else
    echo "bench: node or the web page is missing (make setup): the load figures are skipped" >&2
fi
