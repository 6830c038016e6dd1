# The two commands of the README: `make demo` and `make test`.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Seconds that `make fuzz` gives each fuzz target, and the compiler for them (libFuzzer: clang).
FUZZ_SECONDS ?= 30
FUZZ_CXX ?= clang++-14

.PHONY: all build demo test test-asan fuzz clean

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	bash examples/run_example.sh $(BUILD)/mailsift

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Every test with address and undefined-behaviour sanitizers that stop at the first report.
test-asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DMAILSIFT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

fuzz:
	CXX=$(FUZZ_CXX) cmake -S . -B build-fuzz -G Ninja -DMAILSIFT_FUZZ=ON -DMAILSIFT_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)
	bash fuzz/run_fuzzers.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-fuzz
