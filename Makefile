# The commands of the README: `make demo`, `make test` and `make install`.
BUILD ?= build
PREFIX ?= /usr/local
DESTDIR ?=
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build demo test test-asan install clean

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	bash examples/run_example.sh $(BUILD)/mailsift

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Binary, man page and example INI under PREFIX (DESTDIR in front, for packaging).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

test-asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DMAILSIFT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

clean:
	rm -rf build build-asan
