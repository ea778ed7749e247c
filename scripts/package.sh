#!/bin/sh
# Builds the Debian package from debian/ as Debian builds it: dpkg-buildpackage
# (debhelper) in a copy of the tree under BUILD_DIR, with Debian's default
# flags and its hardening (debian/rules), stripped as dh_strip strips, the
# maintainer scripts of dh_installsystemd and dh_installsysusers. The .deb
# lands in OUT_DIR (default: BUILD_DIR).
#
#   sh scripts/package.sh [BUILD_DIR [OUT_DIR]]      (`make package` does this)
#
# Reproducible: the time of every file and of the archive is the changelog's
# date (SOURCE_DATE_EPOCH, which dpkg-buildpackage sets from it), and no path
# of the build reaches the package, so two builds of one tree give the same
# bytes. The copy carries the page's runtime modules only (npm prune
# --omit=dev), not the test tools of web/node_modules.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-deb}
out=${2:-$build}
mkdir -p "$build" "$out"
build=$(cd "$build" && pwd)
out=$(cd "$out" && pwd)

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
tree="$build/fernapp-$version"
rm -rf "$tree"
mkdir -p "$tree"
# The sources, without the build directories, the repository or anything a
# package build left behind in the tree.
tar -C "$root" --exclude='./build*' --exclude=./.git --exclude='./obj-*' \
    --exclude=./debian/fernapp --exclude=./debian/.debhelper --exclude=./debian/tmp \
    --exclude='./debian/*.substvars' --exclude='./debian/*debhelper*' --exclude=./debian/files \
    -cf - . | tar -C "$tree" -xf -
if [ -d "$tree/web/node_modules" ]; then
    (cd "$tree/web" && npm prune --omit=dev --no-audit --no-fund --loglevel=error >/dev/null)
fi

# The dpkg-buildpackage of the copy; its results land beside it, in $build.
# No debug symbols package: the programs' symbols are not kept.
jobs=${FERNAPP_PACKAGE_JOBS:-$(nproc)}
rm -f "$build"/fernapp_*.deb "$build"/fernapp_*.changes "$build"/fernapp_*.buildinfo
(cd "$tree" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }noautodbgsym" \
    dpkg-buildpackage -b -us -uc -j"$jobs" >"$build/dpkg-buildpackage.log" 2>&1) || {
    tail -40 "$build/dpkg-buildpackage.log" >&2
    echo "package.sh: dpkg-buildpackage failed; its log: $build/dpkg-buildpackage.log" >&2
    exit 1
}
deb=$(ls "$build"/fernapp_"$version"_*.deb)
if [ "$out" != "$build" ]; then
    mv "$deb" "$out/"
    deb="$out/${deb##*/}"
fi
echo "$deb"
