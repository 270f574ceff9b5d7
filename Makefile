# The two commands a player or developer needs: `make play` and `make test`.
.PHONY: all setup build test play bench fuzz asan lint tidy clean

PRESET ?= default
JOBS ?= $(shell nproc)
# How long `make fuzz` runs each fuzz target, in seconds.
FUZZ_SECONDS ?= 60

all: build

setup:
	@scripts/setup.sh

build: setup
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

play: build
	@scripts/play.sh build/bin

asan:
	@$(MAKE) test PRESET=asan

# Every C and C++ file formatted as .clang-format says (scripts/format.sh formats them).
lint:
	@scripts/format.sh --check

# The tests, built with every file checked by clang-tidy (.clang-tidy); a finding fails the build.
tidy:
	@$(MAKE) test PRESET=tidy

fuzz: setup
	@FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz.sh

bench: setup
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench -j $(JOBS)
	@scripts/bench.sh build-bench

clean:
	rm -rf build build-asan build-bench build-tidy build-fuzz
