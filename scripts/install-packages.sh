#!/bin/sh
# Installs Debian packages (as root) without turning the machine into a
# server: the packages of the tests bring daemons (nginx, binkd, ifcico and
# crashmail, which bring openbsd-inetd and avahi) that the tests start on
# loopback themselves and never as services.
#
#   - apt-get waits for a dpkg lock that another apt holds, rather than fail;
#   - while it installs, /usr/sbin/policy-rc.d refuses every start (exit
#     101); one that was there before is put back afterwards;
#   - the units that this install enabled (the links it added under
#     /etc/systemd/system) are disabled again and masked, so that no boot or
#     upgrade starts them; units enabled before are left as they were;
#   - the inetd entries it added are switched off (commented out with '#',
#     which survives upgrades).
#
# usage: install-packages.sh PACKAGE...
# FERNAPP_SETUP_ROOT, for the tests of this script, stands for / (where
# policy-rc.d, /etc/systemd/system and /etc/inetd.conf are); apt-get still
# installs into the real root.
set -eu

root=${FERNAPP_SETUP_ROOT:-}
# How long to wait for another apt or dpkg to finish, in seconds.
lock_wait=900
policy=$root/usr/sbin/policy-rc.d
saved=$policy.fernapp-saved
units=$root/etc/systemd/system
inetd_conf=$root/etc/inetd.conf

# The links under /etc/systemd/system (enablements, aliases, masks), sorted.
unit_links() {
    [ -d "$units" ] || return 0
    find "$units" -type l | LC_ALL=C sort
}

# The entries of inetd.conf that are switched on, sorted.
inetd_entries() {
    [ -f "$inetd_conf" ] || return 0
    grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' "$inetd_conf" | LC_ALL=C sort || true
}

refuse_starts() {
    mkdir -p "$(dirname "$policy")"
    # A policy-rc.d left by an interrupted run of ours keeps the saved one.
    if [ -e "$policy" ] && [ ! -e "$saved" ]; then mv "$policy" "$saved"; fi
    printf '#!/bin/sh\n# fernapp set-up: no service starts while it installs.\nexit 101\n' >"$policy"
    chmod 755 "$policy"
}

restore_policy() {
    rm -f "$policy"
    if [ -e "$saved" ]; then mv "$saved" "$policy"; fi
}

# Each unit whose link the install added, once: the link's own name in a
# .wants or .requires directory, the target's name for an alias.
added_units() {
    LC_ALL=C comm -13 "$1" "$2" | while read -r link; do
        target=$(readlink "$link") || continue
        [ "$target" = /dev/null ] && continue
        case $(dirname "$link") in
            *.wants | *.requires) basename "$link" ;;
            *) basename "$target" ;;
        esac
    done | LC_ALL=C sort -u
}

# Removes the links the install added and masks their units.
disable_added_units() {
    added=$(added_units "$1" "$2")
    LC_ALL=C comm -13 "$1" "$2" | while read -r link; do
        [ "$(readlink "$link")" = /dev/null ] && continue
        rm -f "$link"
    done
    for unit in $added; do
        if [ -e "$units/$unit" ] || [ -L "$units/$unit" ]; then
            echo "fernapp: $unit disabled; not masked: $units/$unit is a unit of its own" >&2
            continue
        fi
        ln -s /dev/null "$units/$unit"
        echo "fernapp: $unit disabled and masked (systemctl unmask $unit undoes it)"
    done
}

# Comments out the inetd entries the install added.
disable_added_inetd_entries() {
    services=$(LC_ALL=C comm -13 "$1" "$2" | awk '{ print $1 }' | LC_ALL=C sort -u)
    [ -n "$services" ] || return 0
    for service in $services; do
        if command -v update-inetd >/dev/null 2>&1; then
            update-inetd --file "$inetd_conf" --comment-chars '#' --multi --disable "$service"
        else
            sed -i "s|^\\([[:space:]]*$service[[:space:]]\\)|#\\1|" "$inetd_conf"
        fi
        echo "fernapp: inetd's $service switched off in $inetd_conf"
    done
}

[ $# -gt 0 ] || exit 0
state=$(mktemp -d)
trap 'restore_policy; rm -rf "$state"' EXIT
trap 'exit 130' INT TERM
unit_links >"$state/links.before"
inetd_entries >"$state/inetd.before"
refuse_starts

# apt-get update takes the lock of the package lists, which DPkg::Lock::Timeout
# does not cover: it is tried again while another apt holds it.
waited=0
until apt-get -o DPkg::Lock::Timeout=$lock_wait update -qq 2>"$state/update.err"; do
    if grep -q 'Could not get lock' "$state/update.err" && [ "$waited" -lt "$lock_wait" ]; then
        [ "$waited" -gt 0 ] || echo "fernapp: waiting for another apt to finish" >&2
        sleep 5
        waited=$((waited + 5))
        continue
    fi
    cat "$state/update.err" >&2
    exit 1
done
cat "$state/update.err" >&2
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$lock_wait install -y -qq "$@"

unit_links >"$state/links.after"
inetd_entries >"$state/inetd.after"
disable_added_units "$state/links.before" "$state/links.after"
disable_added_inetd_entries "$state/inetd.before" "$state/inetd.after"
