#!/bin/sh
# Installs the Debian packages that building and testing fernapp need, where
# any is missing: with apt-get as root, through sudo otherwise, or by printing
# the command to run when neither is possible. It needs nothing but sh and
# dpkg, so on a bare Debian `sh scripts/setup.sh` also brings `make` itself.
#
#   setup.sh             the terminal program (`make run`, `make install`'s build)
#   setup.sh --web       and the browser page (`make serve`): its npm modules too
#   setup.sh --test      and the tests (`make test`), the page included
#   setup.sh --package   and the Debian package (`make package`), the page included
set -eu

# What building the program needs. libasound2-dev gives the real tone on a
# sound card; the program builds without it. libgmime-3.0-dev builds the
# e-mail that sends the application on.
packages="cmake ninja-build g++ make pkg-config libncurses-dev libasound2-dev libgmime-3.0-dev"
web=no
tests=no
# The browser page and its server: a font with every DOS glyph, Boost's
# headers (Beast and Asio) for fernapp-web, and npm for xterm.js (Debian's
# npm package, unless a nodejs with its own npm is in); then `npm ci`.
with_web() {
    [ "$web" = yes ] && return 0
    web=yes
    packages="$packages fonts-dejavu-core libboost-dev nodejs"
    command -v npm >/dev/null 2>&1 || packages="$packages npm"
}
for need in "$@"; do
    case $need in
        --web) with_web ;;
        # The tests: GoogleTest, tmux for the terminal runs, the manual page
        # formatted, the tone played into an ALSA file device, terminals whose
        # terminfo entries only ncurses-term has (putty), an 8-bit locale that
        # `locales` generates (below), an application sent through real
        # mailers (binkd, and msmtp to aiosmtpd), the Debian package built
        # (dpkg-buildflags, dpkg-shlibdeps) and checked, and the service unit
        # checked by systemd-analyze (in systemd); the page driven in Debian's
        # chromium and its font's glyphs read with fontconfig.
        --test)
            with_web
            packages="$packages libgtest-dev tmux man-db groff-base alsa-utils ncurses-term locales"
            packages="$packages binkd msmtp python3-aiosmtpd dpkg-dev debhelper lintian systemd"
            # The coordinator's segment read back by ifcico's nodelist tools,
            # and its netmail tossed by crashmail.
            packages="$packages ifcico crashmail"
            packages="$packages chromium fontconfig"
            # The page's server behind a TLS proxy: nginx and a self-signed
            # certificate made with openssl.
            packages="$packages nginx-light openssl"
            # The server's /metrics read by Prometheus's own client's parser.
            packages="$packages python3-prometheus-client"
            tests=yes
            ;;
        # The Debian package, which holds the page: built from debian/ by
        # dpkg-buildpackage with debhelper.
        --package)
            with_web
            packages="$packages dpkg-dev debhelper"
            ;;
        # The benchmarks: dialog to compare with, valgrind to count
        # instructions, websocketd to compare the web server with.
        --bench) packages="$packages dialog valgrind websocketd" ;;
        # clang, for the fuzz targets (with libFuzzer and the sanitizer
        # runtimes) and the clang build of CI.
        --fuzz | --clang) packages="$packages clang libclang-rt-14-dev" ;;
        *) echo "usage: setup.sh [--web] [--test] [--package] [--bench] [--fuzz|--clang]" >&2; exit 2 ;;
    esac
done

as_root() {
    if [ "$(id -u)" = 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "fernapp: please run as root: $*" >&2
        return 1
    fi
}

# The Latin-1 locale of the locale tests, generated where it is missing.
test_locale() {
    [ "$tests" = yes ] || return 0
    locale -a 2>/dev/null | grep -qix 'de_DE.iso88591' && return 0
    echo "fernapp: generating the locale de_DE.ISO-8859-1"
    as_root localedef -i de_DE -f ISO-8859-1 de_DE.ISO-8859-1
}

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# The page's xterm.js as web/package-lock.json pins it, and for the tests
# also their modules (playwright-core, axe-core, ws); the page, `make serve`
# and `make package` take the runtime modules alone (npm ci --omit=dev).
# npm ci again whenever the lockfile changes, or the tests' modules are
# wanted and missing.
npm_ci() {
    [ "$web" = yes ] || return 0
    page=$(dirname -- "$0")/../web
    omit="--omit=dev"
    [ "$tests" = yes ] && omit=""
    if [ -f "$page/node_modules/.package-lock.json" ] &&
        [ ! "$page/package-lock.json" -nt "$page/node_modules/.package-lock.json" ]; then
        [ -n "$omit" ] || [ -d "$page/node_modules/playwright-core" ] && return 0
    fi
    echo "fernapp: npm ci${omit:+ $omit} in web/"
    (cd "$page" && npm ci $omit --no-audit --no-fund --loglevel=error)
}

if [ -z "$missing" ]; then
    test_locale
    npm_ci
    exit 0
fi

echo "fernapp: installing:$missing"
# Without starting or enabling any service they bring (scripts/install-packages.sh).
install=$(dirname -- "$0")/install-packages.sh
if [ "$(id -u)" = 0 ]; then
    sh "$install" $missing
elif command -v sudo >/dev/null 2>&1; then
    sudo sh "$install" $missing
else
    echo "fernapp: please install the missing packages first:" >&2
    echo "    apt-get install$missing" >&2
    exit 1
fi
test_locale
npm_ci
