# The two commands a newcomer needs: `make test` and `make demo`.
# Both run tools/setup.sh first, which installs whatever is missing.
# BUILD and NATIVE name the build folders (defaults: build, build-native).
BUILD  ?= build
NATIVE ?= build-native
FUZZ_SECONDS ?= 110
JOBS ?= 2
export ZO_BUILD := $(abspath $(BUILD))
export ZO_NATIVE_BUILD := $(abspath $(NATIVE))

.PHONY: all setup build build32 build64 native native-rel test test-native test-windows dist fuzz bench demo soak clean

all: build

setup:
	@bash tools/setup.sh

# The product: 32-bit Windows DLLs in $(BUILD)/bin.
build32: setup
	@cmake -S . -B $(BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

# The same sources for x86_64 Windows: what the tests run under Wine.
build64: setup
	@cmake -S . -B $(BUILD)/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD)/win64 -j$(JOBS)

build: build32 build64

native: setup
	@cmake -S native -B $(NATIVE)/san -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	       -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZO_SANITIZE=ON >/dev/null
	@cmake --build $(NATIVE)/san -j$(JOBS)

native-rel: setup
	@cmake -S native -B $(NATIVE)/rel -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	       -DCMAKE_BUILD_TYPE=Release -DZO_SANITIZE=OFF >/dev/null
	@cmake --build $(NATIVE)/rel -j$(JOBS)

test-native: native
	@cd $(NATIVE)/san && ctest --output-on-failure -j$(JOBS)
	@bash tools/fuzz.sh $(FUZZ_SECONDS)

test-windows: build dist
	@cd $(BUILD) && ctest --output-on-failure
	@bash tools/wine-session.sh ctest --test-dir $(BUILD)/win64 --output-on-failure --timeout 120
	@bash tools/wine-session.sh bash tools/install-test.sh

# The Windows packages and zips in $(BUILD)/dist.
dist: build
	@bash tools/dist.sh

test: test-native test-windows

# Fuzzing that accumulates: starts from corpus/<fuzzer>/ and merges what it
# finds back there (FUZZ_JOBS fuzzers at a time; default 1).
fuzz: native
	@bash tools/fuzz.sh $(FUZZ_SECONDS) --merge

bench: build native-rel
	@bash tools/bench.sh

# Hours in a shell's life: load and unload cycles and tips, with the
# process's counters watched for growth (a short run is part of `make test`).
soak: build64
	@bash tools/soak.sh

# Only what the demo runs: the x86_64 libraries and programs (run under Wine)
# and the native sample writer. DIR=folder shows that folder's pictures.
DEMO_TARGETS = peektip pixload handlebank flashread tipview tipdrive
demo: setup
	@cmake -S . -B $(BUILD)/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD)/win64 -j$(JOBS) --target $(DEMO_TARGETS)
	@cmake -S native -B $(NATIVE)/rel -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	       -DCMAKE_BUILD_TYPE=Release -DZO_SANITIZE=OFF >/dev/null
	@cmake --build $(NATIVE)/rel -j$(JOBS) --target imgsample
	@bash tools/demo.sh $(if $(DIR),"$(DIR)")

clean:
	rm -rf $(BUILD)/bin $(BUILD)/maps $(BUILD)/win64 $(NATIVE)
