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

format:
	clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	cmake --build $(BUILD) --target clean

distclean:
	rm -rf $(BUILD) build-asan
