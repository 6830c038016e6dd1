# The commands of the README: `make demo`, `make test` and `make install`; `make bench` measures
# speed.
BUILD ?= build
PREFIX ?= /usr/local
DESTDIR ?=
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Seconds that `make fuzz` gives each fuzz target, and the compiler for them (libFuzzer: clang).
FUZZ_SECONDS ?= 30
FUZZ_CXX ?= clang++-14

.PHONY: all build demo test test-asan install bench fuzz windows test-windows dist clean

all: build

# Ninja when the machine has it, else CMake's default generator (a build directory keeps the
# generator it was made with).
GENERATOR ?= $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(GENERATOR) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The example's result stays in $(BUILD)/demo/ until the next demo.
demo: build
	bash examples/run_example.sh $(BUILD)/mailsift --into $(BUILD)/demo

# Stops before building when the machine lacks what the tests need, naming the packages.
# A build configured while GoogleTest was missing looks for it again.
test: $(BUILD)/CMakeCache.txt
	@grep -q '^MAILSIFT_TESTS_BUILT:INTERNAL=ON$$' $(BUILD)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD) >/dev/null
	@bash tools/test_tools_present.sh $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Binary (stripped, as in the Debian package), man page and example INI under PREFIX (DESTDIR
# in front, for packaging).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

# Every test with address and undefined-behaviour sanitizers that stop at the first report.
test-asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DMAILSIFT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

fuzz:
	CXX=$(FUZZ_CXX) cmake -S . -B build-fuzz $(GENERATOR) -DMAILSIFT_FUZZ=ON -DMAILSIFT_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)
	bash fuzz/run_fuzzers.sh build-fuzz $(FUZZ_SECONDS)

# A Release build of its own, then the benchmark of bench/README.md (data cached across runs).
BENCH_FLAGS ?=
# The disk file system the table is measured on a second time; empty: tmpfs alone.
BENCH_DISK ?= build-bench/disk
bench:
	cmake -S . -B build-release $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DMAILSIFT_TESTS=OFF
	cmake --build build-release -j $(JOBS)
	$(CXX) -O2 -std=c++20 -o build-release/floor bench/floor.cc
	$(CXX) -O2 -std=c++20 -o build-release/maildir_floor bench/maildir_floor.cc
	python3 bench/run_bench.py --binary build-release/mailsift --floor build-release/floor \
	  $(if $(BENCH_DISK),--disk $(BENCH_DISK)) --report build-bench/results.md $(BENCH_FLAGS)
	python3 bench/no_empty_lines.py --binary build-release/mailsift
	python3 bench/resume_cost.py --binary build-release/mailsift --disk build-bench/disk \
	  --report build-bench/results.md
	python3 bench/long_date_line.py --binary build-release/mailsift
	python3 bench/export_maildir.py --binary build-release/mailsift \
	  --floor build-release/maildir_floor --report build-bench/results.md
	python3 bench/upload_imap.py --binary build-release/mailsift --config one \
	  --report build-bench/results.md
	python3 bench/upload_imap.py --binary build-release/mailsift --config simple \
	  --report build-bench/results.md

# mailsift.exe for 64-bit Windows, cross-compiled with MinGW-w64 (cmake/mingw-w64.cmake).
WINDOWS_BUILD ?= build-windows
$(WINDOWS_BUILD)/CMakeCache.txt:
	cmake -S . -B $(WINDOWS_BUILD) $(GENERATOR) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release

windows: $(WINDOWS_BUILD)/CMakeCache.txt
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The unit tests and the end-to-end cases against mailsift.exe under Wine (wine, wine64), in a
# Wine prefix of their own; the cases about Linux alone are skipped.
test-windows: windows
	bash tests/windows/test_under_wine.sh $(WINDOWS_BUILD) $(JOBS)

# The release files in dist/: mailsift-VERSION-win64.zip and the Debian package of a Release
# build, made by CPack, then unpacked and checked. The optimizer's analysis finds what a Debug
# build does not: a warning of the release build stops it.
dist: windows
	cmake -S . -B build-dist $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DMAILSIFT_TESTS=OFF \
	  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
	cmake --build build-dist -j $(JOBS)
	rm -rf dist && mkdir dist
	cd build-dist && cpack -G DEB -B "$(CURDIR)/dist"
	cd $(WINDOWS_BUILD) && cpack -G ZIP -B "$(CURDIR)/dist"
	rm -rf dist/_CPack_Packages
	bash tests/dist/check_dist.sh . dist

clean:
	rm -rf build build-asan build-fuzz build-release build-bench build-dist dist $(WINDOWS_BUILD)
