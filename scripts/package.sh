#!/bin/sh
# Builds the Debian package as a distribution builds its programs: in a build
# directory of its own, with Debian's default flags and its hardening
# (-D_FORTIFY_SOURCE=2 at -O2, PIE, -z relro -z now), libstdc++ shared rather
# than linked in, stripped. The .deb lands in OUT_DIR (default: BUILD_DIR).
#
#   sh scripts/package.sh [BUILD_DIR [OUT_DIR]]      (`make package` does this)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-deb}
out=${2:-$build}

# Every hardening feature, bindnow included, as Debian's policy asks of
# programs that parse outside input.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# CMake reads no CPPFLAGS: the preprocessor's flags go with the compiler's.
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DFERNAPP_STATIC_RUNTIME=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
rm -rf "$out/_CPack_Packages"
ls "$out"/fernapp_*.deb
