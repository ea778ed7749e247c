# A thin layer over CMake and Ninja. `make run` and `make test` first install
# whatever Debian packages are missing.

BUILD := build
# The directory `make` was called from, so that `make -C` still runs the
# program where the user stands.
RUN_DIR := $(if $(PWD),$(PWD),$(CURDIR))

.PHONY: all build setup setup-test run test test-asan bench clean distclean format

all: build

setup:
	@sh scripts/setup.sh

setup-test:
	@sh scripts/setup.sh --test

$(BUILD)/build.ninja:
	cmake --preset default

build: $(BUILD)/build.ninja
	cmake --build $(BUILD)

run: setup build
	@cd "$(RUN_DIR)" && exec "$(CURDIR)/$(BUILD)/fernapp"

test: setup-test build
	ctest --test-dir $(BUILD) --output-on-failure -j4

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: setup-test
	cmake --preset asan
	cmake --build build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir build-asan --output-on-failure -j4

bench: setup build
	@sh bench/run.sh "$(CURDIR)/$(BUILD)"

# Pictures of every screen, docs/screens/*.svg: the program run in tmux
# through a sample application and a pruner run.
.PHONY: screenshots

screenshots: setup build
	cmake --build $(BUILD) --target fernapp_screen_svg
	@sh scripts/screenshots.sh "$(CURDIR)/$(BUILD)"

# Installing like any Unix program. PREFIX (an absolute path) is where the
# files go, DESTDIR stages them under another root as packagers do:
#   sudo make install                  /usr/local/bin/fernapp, its manual page
#   make install PREFIX=$HOME/.local    no root needed
#   make install DESTDIR=/tmp/stage PREFIX=/usr
# `make uninstall` with the same PREFIX and DESTDIR removes the files again.
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: install uninstall package

install: setup build
	@[ "$$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' $(BUILD)/CMakeCache.txt)" = "$(PREFIX)" ] || \
		cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX="$(PREFIX)"
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

uninstall: $(BUILD)/build.ninja
	@[ -f $(BUILD)/cmake_uninstall.cmake ] || cmake -S . -B $(BUILD)
	DESTDIR="$(DESTDIR)" cmake -DCMAKE_INSTALL_PREFIX="$(PREFIX)" -P $(BUILD)/cmake_uninstall.cmake

# A Debian package installing under /usr: $(BUILD)/fernapp_<version>_<arch>.deb.
package: setup build
	cmake --build $(BUILD) --target package

# libFuzzer runs of the parsers (clang): each target for FUZZ_SECONDS seconds
# on a scratch copy of its seed corpus in build-fuzz/; any finding fails.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := key_decoder line_editor items field_list file_name flow_file

.PHONY: setup-fuzz fuzz fuzz-ci

setup-fuzz:
	@sh scripts/setup.sh --fuzz

fuzz: setup-fuzz
	cmake --preset fuzz
	cmake --build build-fuzz --target fuzz_all
	@sh fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The same, shorter, for CI.
fuzz-ci:
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=30

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	cmake --build $(BUILD) --target clean

distclean:
	rm -rf $(BUILD) build-asan build-fuzz
