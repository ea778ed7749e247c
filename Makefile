# A thin layer over CMake and Ninja. `make run` builds the terminal program
# alone (fernapp); `make` and `make install` build the programs (fernapp,
# and fernapp-web where Boost's headers and the page's modules are there:
# -DFERNAPP_WEB, cmake/web.cmake), `make serve` fernapp-web too; `make test`
# also builds the tests. `make run`,
# `make serve`, `make test` and `make package` first install whatever Debian
# packages they are missing (scripts/setup.sh; on a bare Debian,
# `sh scripts/setup.sh` installs make itself): `make run` only what the
# terminal program needs, the others also the browser page's (nodejs, npm
# with `npm ci` in web/, the font, Boost for fernapp-web).

BUILD := build
# The directory `make` was called from, so that `make -C` still runs the
# program where the user stands.
RUN_DIR := $(if $(PWD),$(PWD),$(CURDIR))
# More arguments for ctest, e.g. CTEST_ARGS='-R Options'.
CTEST_ARGS ?=
# Tests side by side: one per processor of the machine.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The ctest labels (CMakeLists.txt): unit (the folders' own tests), program
# (the program through pipes), terminal (under tmux), peer (against binkd,
# msmtp, ifcico, crashmail), browser (the page in chromium, the server under
# node), build (the layers kept by a build), machine (the machine's services
# and sockets around the suite), package (install rules, the .deb).
# The build matrix runs the fast ones, which need no daemon or browser.
FAST_TESTS := ^(unit|program)$$

.PHONY: all build setup setup-web setup-test run test test-package test-asan bench clean \
	distclean format

all: build

setup:
	@sh scripts/setup.sh

setup-web:
	@sh scripts/setup.sh --web

setup-test:
	@sh scripts/setup.sh --test

$(BUILD)/build.ninja:
	cmake --preset default

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) --target fernapp_installed_programs

# Only the terminal program: the web server, which takes most of a build,
# waits for the targets that serve or install it.
run: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) --target fernapp
	@cd "$(RUN_DIR)" && exec "$(CURDIR)/$(BUILD)/fernapp"

# Configured again, so that a build made before GoogleTest was installed
# gains its tests. The tests labelled "package" (the install rules, the
# install sequence in a copy of the tree, the Debian package) are left to
# `make test-package`.
test: setup-test
	cmake --preset default
	cmake --build $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) -LE package $(CTEST_ARGS)

# The install and package tests: `make install` staged, root's install and
# the user's build in a copy of the tree, a fresh clone without the page,
# the Debian package built, unpacked and checked by lintian.
test-package: setup-test setup-package
	cmake --preset default
	cmake --build $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) -L package $(CTEST_ARGS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
# The package tests build trees and packages of their own and learn nothing
# more here; `make test-package` runs them once.
test-asan: setup-test
	cmake --preset asan
	cmake --build build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir build-asan --output-on-failure -j$(JOBS) -LE package $(CTEST_ARGS)

# The build matrix of CI: each way a packager or newcomer builds it, in a
# directory of its own, everything built with warnings as errors, and the
# fast tests run on it (FAST_TESTS: the folders' tests and the program through
# pipes); the terminal, peer, browser and build tests learn
# nothing more from another optimisation level than `make test` and
# `make test-asan` already do.
#   test-release-gcc     Release (-O3) with g++
#   test-release-clang   Release (-O3) with clang++
#   test-debian-flags    CMAKE_BUILD_TYPE=None with the flags of dpkg-buildflags
.PHONY: test-release-gcc test-release-clang test-debian-flags test-matrix

matrix_run = cmake -S . -B $(1) -G Ninja -DFERNAPP_WERROR=ON $(2) && \
	cmake --build $(1) && \
	ctest --test-dir $(1) --output-on-failure -j$(JOBS) -L '$(FAST_TESTS)' $(CTEST_ARGS)

test-release-gcc: setup-test
	$(call matrix_run,build-release-gcc,-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++)

test-release-clang: setup-test
	@sh scripts/setup.sh --clang
	$(call matrix_run,build-release-clang,-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++)

# dpkg-buildflags' CPPFLAGS go with the compiler's flags, as debhelper does.
test-debian-flags: setup-test
	$(call matrix_run,build-debian-flags,-DCMAKE_BUILD_TYPE=None \
		-DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)")

test-matrix: test-release-gcc test-release-clang test-debian-flags

# The figures of the README, for the program with the runtime linked in (as
# `make` builds it) and shared (as the Debian package has it). Exits non-zero
# when a figure misses its target.
bench: build
	@sh scripts/setup.sh --bench
	@sh bench/run.sh "$(CURDIR)/$(BUILD)"

# The form in a browser page: fernapp-web from the checkout on
# http://127.0.0.1:$(PORT)/, the applications landing in SPOOL (by default
# the directory `make` was called from).
SPOOL ?= $(RUN_DIR)
PORT ?= 8080
.PHONY: serve

# Configured again, so that a build made before Boost's headers came gains
# fernapp-web.
serve: setup-web
	cmake --preset default
	cmake --build $(BUILD) --target fernapp fernapp-web fernapp_web_page
	@exec "$(CURDIR)/$(BUILD)/fernapp-web" --spool "$(SPOOL)" --port "$(PORT)"

# Pictures of every screen, docs/screens/*.svg: the program run in tmux
# through a sample application and a pruner run.
.PHONY: screenshots

screenshots: setup-test build
	cmake --build $(BUILD) --target fernapp_screen_svg
	@sh scripts/screenshots.sh "$(CURDIR)/$(BUILD)"
	cmake --build $(BUILD) --target fernapp_web_page
	FERNAPP_BUILD_DIR="$(CURDIR)/$(BUILD)" FERNAPP_SCREENSHOT_DIR="$(CURDIR)/docs/screens" \
		node tests/web/browser_form_test.cjs

# Installing like any Unix program. PREFIX (an absolute path) is where the
# files go, DESTDIR stages them under another root as packagers do:
#   sudo make install                  /usr/local/bin/fernapp, its manual page
#   make install PREFIX=$HOME/.local    no root needed
#   make install DESTDIR=/tmp/stage PREFIX=/usr
# `make uninstall` with the same PREFIX and DESTDIR removes the files again.
# After `make` as a user, `sudo make install` finds the program built and
# leaves nothing in the build directory that the user could not write.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: install uninstall package setup-package

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip
	@chown --reference=$(BUILD) $(BUILD)/install_manifest.txt 2>/dev/null || true

uninstall: $(BUILD)/build.ninja
	DESTDIR="$(DESTDIR)" cmake -DCMAKE_INSTALL_PREFIX="$(PREFIX)" -P $(BUILD)/cmake_uninstall.cmake

setup-package:
	@sh scripts/setup.sh --package

# The Debian package, built from debian/ by dpkg-buildpackage in a copy of
# the tree under build-deb/: build-deb/fernapp_<version>_<arch>.deb,
# installing under /usr, the same bytes from every build of one tree.
package: setup-package
	@sh scripts/package.sh "$(CURDIR)/build-deb"

# libFuzzer runs of the parsers (clang): each target for FUZZ_SECONDS seconds,
# all side by side, on a scratch copy of its seed corpus in build-fuzz/; any
# finding fails.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := key_decoder line_editor items field_list file_name flow_file nodelist_segment \
	netmail_packet binkd_config

.PHONY: setup-fuzz fuzz fuzz-ci

setup-fuzz:
	@sh scripts/setup.sh --fuzz

fuzz: setup-fuzz
	cmake --preset fuzz
	cmake --build build-fuzz --target fuzz_all
	@sh fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The same, shorter, for CI.
fuzz-ci:
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=15

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	cmake --build $(BUILD) --target clean

distclean:
	rm -rf $(BUILD) build-asan build-fuzz build-deb build-release-gcc build-release-clang \
		build-debian-flags
