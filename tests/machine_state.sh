#!/bin/sh
# What a run of the tests must leave as it found it: the machine's enabled
# systemd units, its switched-on inetd entries and the sockets listening
# beyond loopback (the tests' own daemons listen on loopback, on ports the
# kernel picks, and are gone when their test ends).
#
#   machine_state.sh record FILE    writes the list to FILE (before the first test)
#   machine_state.sh compare FILE   fails naming what is new since FILE (after the last)
#
# The units are read with `systemctl --root=/` (offline: systemd need not be
# running), or from the links under /etc/systemd/system where there is no
# systemctl; the sockets with ss, or from /proc/net where there is no ss.
set -eu

units() {
    if command -v systemctl >/dev/null 2>&1; then
        systemctl --root=/ list-unit-files --state=enabled --no-legend --no-pager 2>/dev/null |
            awk '{ print "unit " $1 }'
    elif [ -d /etc/systemd/system ]; then
        find /etc/systemd/system -path '*.wants/*' -o -path '*.requires/*' |
            sed 's|.*/|unit |'
    fi
}

inetd_entries() {
    [ -f /etc/inetd.conf ] || return 0
    grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' /etc/inetd.conf | awk '{ print "inetd " $1 " " $3 }'
}

# "listen tcp ADDRESS:PORT", beyond loopback; UDP sockets on the ports the
# kernel hands out for a client's use are a client's, not a server's.
sockets() {
    if command -v ss >/dev/null 2>&1; then
        ss -H -ltnu 2>/dev/null | awk '{ print $1, $5 }'
    else
        for f in /proc/net/tcp /proc/net/tcp6 /proc/net/udp /proc/net/udp6; do
            [ -r "$f" ] || continue
            awk -v proto="${f##*/}" '
                function hex(s,   i, n) {
                    n = 0
                    for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789ABCDEF", substr(s, i, 1)) - 1
                    return n
                }
                NR > 1 && ((proto ~ /tcp/ && $4 == "0A") || (proto ~ /udp/ && $4 == "07")) {
                    split($2, a, ":")
                    print (proto ~ /tcp/ ? "tcp" : "udp"), a[1] ":" hex(a[2])
                }' "$f"
        done
    fi | awk '
        { addr = $2; port = addr; sub(/.*:/, "", port) }
        addr ~ /^(127\.|\[::1\]|\[::ffff:127\.)/ { next }
        addr ~ /^(0100007F|00000000000000000000000001000000|0000000000000000FFFF0000..00007F):/ { next }
        $1 == "udp" && port >= 32768 { next }
        { print "listen " $1 " " addr }'
}

state() {
    { units; inetd_entries; sockets; } | LC_ALL=C sort -u
}

case ${1:-} in
    record)
        state >"$2"
        echo "the machine before the tests: $(grep -c '^unit' "$2" || true) enabled units," \
            "$(grep -c '^inetd' "$2" || true) inetd entries," \
            "$(grep -c '^listen' "$2" || true) sockets listening beyond loopback"
        cat "$2"
        ;;
    compare)
        if [ ! -f "$2" ]; then
            echo "no record of the machine before the tests ($2): run the whole suite"
            exit 77
        fi
        after=$(mktemp)
        trap 'rm -f "$after"' EXIT
        state >"$after"
        new=$(LC_ALL=C comm -13 "$2" "$after")
        cat "$after"
        if [ -n "$new" ]; then
            echo "new since the tests started (a service enabled, an inetd entry or a socket left):"
            echo "$new"
            exit 1
        fi
        echo "the machine after the tests: nothing new enabled, switched on or listening"
        ;;
    *)
        echo "usage: machine_state.sh record|compare FILE" >&2
        exit 2
        ;;
esac
