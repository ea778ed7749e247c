#!/bin/sh
# `make bench`: fernapp's figures in a real pseudo-terminal of 80x25
# (TERM=xterm-256color, LANG=C.UTF-8), side by side with `dialog --inputbox`
# where dialog can be had, each with its target; then the pruner's figures,
# then the web server's under load and side by side with websocketd
# (FERNAPP_BENCH_FULL=1 for its whole figures; by default a quick run).
# The program is measured twice: with libstdc++ and libgcc linked in, as
# `make` builds it, and with them shared, as the Debian package has them.
# Times are medians of interleaved runs, given with their range. Exits 1 when
# a figure misses its target.
set -eu
build=${1:?usage: run.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
linked="$build/fernapp_static_runtime"
shared="$build/fernapp_shared_runtime"
probe="$build/fernapp_pty_probe"
startup_runs=60
memory_runs=5

cmake --build "$build" --target fernapp_static_runtime fernapp_shared_runtime fernapp_pty_probe \
    >/dev/null

# dialog, for the comparisons (`make bench` has the set-up install it).
dialog=$(command -v dialog 2>/dev/null || true)
[ -n "$dialog" ] || echo "bench: dialog is not installed: the comparisons with it are skipped" >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# "name value" lines of the probe; value KEY FROM-TEXT
value() { printf '%s\n' "$2" | awk -v k="$1" '$1 == k { print $2; exit }'; }
# The median and the range of numbers, one a line on standard input: "M (A-B)".
spread() {
    sort -n | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%s (%s-%s)\n", m, v[1], v[NR] }'
}
median() { spread | awk '{ print $1 }'; }
ms() { awk -v v="$1" 'BEGIN { printf "%.2f", v }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf '%-46s %30s   %-16s %s\n' "figure" "measured" "target" ""
row() { # name measured target verdict
    printf '%-46s %30s   %-16s %s\n' "$1" "$2" "$3" "${4:-}"
}
missed=0
# A row with a target of at most LIMIT, and its verdict.
check() { # name measured value limit
    if awk -v v="$3" -v l="$4" 'BEGIN { exit !(v + 0 <= l + 0) }'; then
        row "$1" "$2" "at most $4" ok
    else
        row "$1" "$2" "at most $4" MISSED
        missed=$((missed + 1))
    fi
}

# After a break the program shows "Press any key to return to system" and
# drops the keys of the next 250 ms: the key that ends a run goes after them.
after_break=300

# Typing and the first screen: break with Ctrl+C, then a key.
run=$("$probe" run --type 20 --end '\x03' --end x --end-pause "$after_break" -- "$linked")
per_char=$(value bytes_per_character "$run")
first_bytes=$(value first_screen_bytes "$run")
first_min=$(value first_screen_minimum_bytes "$run")
check "bytes per typed character (20, at the end)" "$per_char" "$per_char" 1.1
check "first screen: bytes / minimum" "$first_bytes / $first_min = $(ratio "$first_bytes" "$first_min")" \
    "$(ratio "$first_bytes" "$first_min")" 1.2
printf '%s\n' "$run" | awk '$1 == "first_screen_part" {
    n = $2; $1 = ""; $2 = ""; sub(/^ +/, ""); parts = parts sep n " " $0; sep = ", " }
    END { print "  where they go: " parts }'

# Start-up: each build against dialog, by turns.
for kind in linked shared; do
    if [ "$kind" = linked ]; then program=$linked; label="runtime linked in (make)"; else
        program=$shared; label="runtime shared (.deb)"; fi
    if [ -z "$dialog" ]; then
        row "exec to first screen, $label" "skipped (no dialog)" "" ""
        continue
    fi
    s=$("$probe" startup --reps "$startup_runs" -- "$program" --vs "$dialog" --inputbox x 10 60)
    fm=$(value a_median_ms "$s")
    dm=$(value b_median_ms "$s")
    row "exec to first screen (ms), $label" \
        "$(ms "$fm") ($(ms "$(value a_min_ms "$s")")-$(ms "$(value a_max_ms "$s")"))" "" ""
    row "  dialog, in the same $(value a_runs "$s") interleaved runs" \
        "$(ms "$dm") ($(ms "$(value b_min_ms "$s")")-$(ms "$(value b_max_ms "$s")"))" "" ""
    if [ "$kind" = linked ]; then
        check "  fernapp / dialog, medians" "$(ratio "$fm" "$dm")" "$(ratio "$fm" "$dm")" 0.70
    else
        row "  fernapp / dialog, medians" "$(ratio "$fm" "$dm")" "(for comparison)" ""
    fi
done

# Peak memory, VmHWM: the two builds and dialog by turns, each in its turn first.
: >"$work/linked.kib"
: >"$work/shared.kib"
: >"$work/dialog.kib"
peak_of() { # kind
    case $1 in
        linked) "$probe" run --end '\x03' --end x --end-pause "$after_break" -- "$linked" ;;
        shared) "$probe" run --end '\x03' --end x --end-pause "$after_break" -- "$shared" ;;
        dialog) "$probe" run --end '\r' -- "$dialog" --inputbox x 10 60 ;;
    esac | awk '$1 == "peak_kib" { print $2 }' >>"$work/$1.kib"
}
kinds="linked shared"
[ -n "$dialog" ] && kinds="$kinds dialog"
for round in $(seq "$memory_runs"); do
    case $((round % 3)) in
        1) order="linked shared dialog" ;;
        2) order="shared dialog linked" ;;
        0) order="dialog linked shared" ;;
    esac
    for kind in $order; do
        case " $kinds " in *" $kind "*) peak_of "$kind" ;; esac
    done
done
row "peak memory (KiB), median (range) of $memory_runs" "" "" ""
row "  runtime linked in (make)" "$(spread <"$work/linked.kib")" "" ""
row "  runtime shared (.deb)" "$(spread <"$work/shared.kib")" "" ""
if [ -n "$dialog" ]; then
    dk=$(median <"$work/dialog.kib")
    row "  dialog" "$(spread <"$work/dialog.kib")" "" ""
    lr=$(ratio "$(median <"$work/linked.kib")" "$dk")
    check "  linked in / dialog, medians" "$lr" "$lr" 1.00
    row "  shared / dialog, medians" "$(ratio "$(median <"$work/shared.kib")" "$dk")" \
        "(for comparison)" ""
fi

# Instructions per typed character: runs typing 0 and 20 characters under
# callgrind, the difference divided by 20. The silence that ends a burst is
# longer than the pause before the key wait after a break, so that the last
# key is not typed into the pause.
if command -v valgrind >/dev/null 2>&1; then
    for n in 0 20; do
        "$probe" run --type "$n" --quiet 500 --timeout 30000 --end '\x03' --end x -- \
            valgrind --tool=callgrind --log-file="$work/valgrind.$n.log" \
            --callgrind-out-file="$work/callgrind.$n.out" "$linked" >/dev/null
    done
    ir0=$(awk '$1 == "summary:" { print $2; exit }' "$work/callgrind.0.out")
    ir20=$(awk '$1 == "summary:" { print $2; exit }' "$work/callgrind.20.out")
    ipc=$(awk -v a="$ir0" -v b="$ir20" 'BEGIN { printf "%.0f", (b - a) / 20 }')
    check "instructions per typed character" "$ipc" "$ipc" 20000
    row "  total Ir typing 0 / 20" "$ir0 / $ir20" "" ""
else
    echo "bench: valgrind is not installed: the instruction count is skipped" >&2
    row "instructions per typed character" "skipped (no valgrind)" "at most 20000" ""
fi

echo
sh "$here/pruner_bench.sh" "$build" || missed=$((missed + 1))

# The hosted mode under load: many visitors at once over WebSocket. It runs
# whatever the figures above came to; its misses count with theirs.
if command -v node >/dev/null 2>&1 && [ -x "$build/fernapp-web" ] &&
    cmake --build "$build" --target fernapp-web fernapp_web_page >/dev/null 2>&1; then
    echo
    node "$here/web_load.cjs" "$build" || missed=$((missed + 1))
    # Side by side with websocketd and with the floor (cat behind
    # fernapp-web), with the descriptor limit raised where root may.
    echo
    if command -v websocketd >/dev/null 2>&1; then
        raise=""
        if command -v prlimit >/dev/null 2>&1 && prlimit --nofile=65536:65536 true 2>/dev/null; then
            raise="prlimit --nofile=65536:65536"
        else
            echo "bench: the descriptor limit stays $(ulimit -Hn) (raising it needs CAP_SYS_RESOURCE)" >&2
        fi
        # shellcheck disable=SC2086 # the words of the command
        $raise node "$here/web_compare.cjs" "$build" ${FERNAPP_BENCH_FULL:+--full} ||
            missed=$((missed + 1))
    else
        echo "bench: websocketd is not installed (make setup --bench): the side-by-side figures are skipped" >&2
    fi
else
    echo "bench: node, Boost or the web page is missing (make setup): the load figures are skipped" >&2
fi

echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores ($(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)), load average $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$missed" -gt 0 ]; then
    echo "bench: $missed figure(s) missed their targets" >&2
    exit 1
fi
