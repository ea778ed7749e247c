#!/bin/sh
# Pictures of every screen: runs fernapp in tmux at 80x25 through a sample
# application and then a pruner run, and at each screen, once it is complete,
# turns tmux's capture of it into docs/screens/NN-name.svg with
# fernapp_screen_svg.
#
#   sh scripts/screenshots.sh [BUILD_DIR]      (`make screenshots` does this)
#
# The program runs in a scratch directory, which the pruner's listing shows
# together with the file's date (in UTC) and the free bytes; those differ from
# one run to the next, everything else comes out the same every time.
# The polled conditions are single-quoted on purpose: they are evaluated anew
# at each try.
# shellcheck disable=SC2016
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
program=$build/fernapp
render=$build/fernapp_screen_svg
out=$root/docs/screens

command -v tmux >/dev/null 2>&1 || {
    echo "screenshots: tmux is needed (make setup installs it)" >&2
    exit 1
}
for f in "$program" "$render"; do
    [ -x "$f" ] || {
        echo "screenshots: $f is missing; build it first (make screenshots does)" >&2
        exit 1
    }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fernwire.XXXXXX")
# A tmux server of our own for each run of the program, so that a new run
# never meets the last one's server shutting down.
runs=0
socket=fernapp-screens-$$-$runs
tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
    tm kill-server >/dev/null 2>&1 || :
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

mkdir "$scratch/bbs" "$scratch/new"

# Starts the program in a fresh 80x25 pane, in $scratch/bbs. The shell
# around it keeps the exit status in $scratch/exit and then stays, writing
# nothing, so that the last screen can still be captured.
start() {
    runs=$((runs + 1))
    socket=fernapp-screens-$$-$runs
    rm -f "$scratch/exit"
    tm new-session -d -s shots -x 80 -y 25 -- \
        env -u TMUX -u LC_ALL -u LC_CTYPE -u LC_MESSAGES -u COLUMNS -u LINES \
        -u FERNAPP_TEMP_NODE -u FERNAPP_RC_NODE -u FERNAPP_FORWARD_NODE \
        -u FERNAPP_COORDINATOR_EMAIL \
        TERM=xterm-256color LANG=C.UTF-8 TZ=UTC ALSA_CONFIG_PATH=/dev/null \
        sh -c 'cd "$1" || exit 1; "$2"; echo $? > "$3/exit.tmp" && mv "$3/exit.tmp" "$3/exit"; exec sleep 3600' \
        sh "$scratch/bbs" "$program" "$scratch"
}

screen() { tm capture-pane -p -t shots; }
cursor() { tm display-message -p -t shots '#{cursor_x} #{cursor_y}'; }
# Row N of the screen (from 1), trailing blanks removed.
row() { screen | sed -n "$1{s/ *\$//;p;}"; }

fail() {
    echo "screenshots: $*" >&2
    echo "screen:" >&2
    screen | sed 's/^/  |/' >&2 || :
    echo "cursor: $(cursor 2>/dev/null || :)" >&2
    exit 1
}

# Polls until the shell command in $1 succeeds (it sees $want and $at); $2
# tells what was awaited. Gives up after about ten seconds.
await() {
    tries=0
    until eval "$1"; do
        tries=$((tries + 1))
        [ "$tries" -le 500 ] || fail "timed out waiting for $2"
        sleep 0.02
    done
}
wait_text() {
    want=$1
    await 'screen | grep -F -q -e "$want"' "\"$want\""
}
wait_row() {
    at=$1 want=$2
    await '[ "$(row "$at")" = "$want" ]' "row $at to read \"$want\""
}
# The cursor as tmux counts it, from 0.
wait_cursor() {
    want="$1 $2"
    await '[ "$(cursor)" = "$want" ]' "the cursor at x=$1 y=$2"
}
wait_exit() {
    await '[ -f "$scratch/exit" ]' "the program to end"
    [ "$(cat "$scratch/exit")" = 0 ] || fail "the program ended with $(cat "$scratch/exit")"
}

type_text() { [ -z "$1" ] || tm send-keys -t shots -l -- "$1"; }
enter() { tm send-keys -t shots Enter; }
# Types TEXT where the cursor waits at X Y, and waits until it has been shown.
typed() {
    wait_cursor "$2" "$3"
    type_text "$1"
    wait_cursor $(($2 + ${#1})) "$3"
}
# The same, then Enter.
answer() {
    typed "$@"
    enter
}

shots=0
# Writes the screen as it stands to docs/screens/NAME.svg.
shoot() {
    # shellcheck disable=SC2046 # three words: x, y, shown
    set -- "$1" $(tm display-message -p -t shots '#{cursor_x} #{cursor_y} #{cursor_flag}')
    tm capture-pane -p -e -t shots >"$scratch/capture"
    "$render" "$2" "$3" "$4" <"$scratch/capture" >"$scratch/new/$1.svg" ||
        fail "could not render $1"
    shots=$((shots + 1))
}

# --- The form, with the sample answers -------------------------------------

start
wait_text "Maximum BPS Rate"
answer "The Sample Board" 29 4
answer "Twin Oaks" 29 5
answer "OH" 29 6
answer "Pat" 29 7
answer "Morrison" 29 8
answer "555-0123" 29 9 # too short: refused, the hints show below
wait_text "Instructions will follow later."
answer "1-555-555-0123" 29 9
typed "28800" 29 10
shoot 01-identification
enter

wait_text "Enter 1-6 to correct, or 7 to continue"
typed "7" 2 17
shoot 02-review
enter

wait_row 1 "                  Node Status"
answer "y" 39 2
typed "n" 32 3
shoot 03-node-status
enter

wait_row 1 "               Mailer Type"
typed "y" 32 11
shoot 04-mailer
enter

# V.32, V.32b, V.42, then no to V.42b, which leads to MNP5.
wait_row 3 "Do you have.... V.32"
typed "y" 14 4
shoot 05-protocols
enter
for reply in "V.32b y" "V.42 y" "V.42b n" "MNP5 y"; do
    # shellcheck disable=SC2086 # the screen's name and the reply
    set -- $reply
    wait_row 3 "Do you have.... $1"
    answer "$2" 14 4
done

wait_row 1 "Fernwire, Application continued.... almost done....."
answer "SampleBBS 1.0" 34 4
answer "SampleToss 2.0" 34 5
answer "24 hours" 34 6
typed "y" 42 9
shoot 06-board-details
enter

wait_row 1 "Fernwire, Application continued.... really almost done....."
answer "1-555-555-0199" 34 4
answer "M" 34 5
answer "04/12/61" 34 6
answer "none" 34 7
answer "y" 44 9
answer "" 44 10
answer "none" 5 12
answer "n" 33 13
answer "none" 5 15
answer "" 5 17
typed "y" 42 20
shoot 07-personal-details
enter

wait_exit
wait_text "Welcome to Fernwire!"
shoot 08-completion
tm kill-server

# --- The pruner, on the file the form wrote ---------------------------------

start
wait_text "Maximum BPS Rate"
answer "prune" 29 4
wait_text "Enter application file name to clip (include extension)?"
type_text "Morris.app"
wait_text "(include extension)? Morris.app"
enter
wait_text " Enter new node number you are assigning ?"
type_text "12"
wait_text "you are assigning ? 12"
enter
wait_text "More? (y/n)?"
type_text "y"
wait_text "More? (y/n)? y"
shoot 09-pruner
enter

# The next cycle, with a file that is not there.
await '! screen | grep -F -q -e "More? (y/n)?"' "the next cycle's screen"
wait_row 1 "                   Fernwire application pruner"
wait_text "Enter application file name to clip (include extension)?"
type_text "Nosuch.app"
wait_text "(include extension)? Nosuch.app"
enter
wait_exit
wait_row 1 "That file was not found...."
shoot 10-not-found
tm kill-server

# --- Into docs/screens, checked ----------------------------------------------

if command -v python3 >/dev/null 2>&1; then
    python3 -c 'import sys, xml.dom.minidom
for name in sys.argv[1:]:
    xml.dom.minidom.parse(name)' "$scratch"/new/*.svg || fail "a picture is not well-formed XML"
fi
mkdir -p "$out"
rm -f "$out"/[0-9][0-9]-*.svg
for f in "$scratch"/new/*.svg; do
    mv "$f" "$out/"
    echo "  ${out#"$root"/}/$(basename "$f")"
done
echo "screenshots: $shots pictures in ${out#"$root"/}"
