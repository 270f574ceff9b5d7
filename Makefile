# SPDX-License-Identifier: MIT
# The two commands a player or developer needs: `make play` and `make test`.
.PHONY: all setup build test play bench fuzz asan lint tidy clean deb deb-test dist dist-test play-test matrix screenshots web

PRESET ?= default
JOBS ?= $(shell nproc)
# How long `make fuzz` runs each fuzz target, in seconds.
FUZZ_SECONDS ?= 60

all: build

# The Debian packages of the tests and tools (scripts/setup.sh's `test` profile).
setup:
	@scripts/setup.sh test

build: setup
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

# Only the game, the demo set and what they need are installed (scripts/setup.sh's `play`
# profile) and built (the zunktriv_game target, configured without the tests), then the game
# starts; it makes the player's own copy of the demo set on the first run.
play:
	@scripts/setup.sh play
	@cmake --preset $(PRESET) -DZT_TESTS=OFF >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS) --target zunktriv_game
	@scripts/play.sh build/bin

# The browser page in build-web/ (Emscripten): index.html with zunktriv.js and zunktriv.wasm, and
# zunktriv.html, the page in one file. The host build makes what it packs in first.
web: setup
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS) --target web_assets
	@JOBS=$(JOBS) scripts/web.sh $(if $(filter default,$(PRESET)),build,build-$(PRESET))/web-assets

asan:
	@$(MAKE) test PRESET=asan

# Every C and C++ file formatted as .clang-format says (scripts/format.sh formats them), and
# every source file naming its licence (scripts/spdx.sh adds the line).
lint:
	@scripts/format.sh --check
	@scripts/spdx.sh --check

# The tests, built with every file checked by clang-tidy (.clang-tidy); a finding fails the build.
tidy:
	@$(MAKE) test PRESET=tidy

fuzz: setup
	@FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz.sh

bench: setup
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench -j $(JOBS)
	@scripts/bench.sh build-bench

# The Debian package in build-deb/, checked with lintian.
deb:
	@scripts/setup.sh deb
	@cmake --preset deb >/dev/null
	@cmake --build --preset deb -j $(JOBS)
	@scripts/deb.sh build-deb

# The package installed and played in a clean Debian 12 root (needs root and a Debian mirror).
deb-test: deb
	@scripts/deb-test.sh build-deb

# The source release: build-dist/zunktriv-VERSION.tar.gz and its .sha256, from the committed tree.
dist:
	@scripts/dist.sh build-dist

# The source release unpacked in a clean Debian root, where `make test` must pass (needs root and
# a Debian mirror).
dist-test: dist
	@scripts/setup.sh release
	@scripts/dist-test.sh build-dist

# `make play` tried on a fresh Debian: the source release unpacked in a clean root, the play
# profile installed and the game started there, with the figures (needs root and a Debian mirror).
play-test: dist
	@scripts/play-test.sh build-dist

# The README's pictures (docs/screenshots/) made anew from the real program: the window and xterm
# under Xvfb, the page in headless Chromium (when `make web` has built it).
screenshots: build
	@scripts/setup.sh release
	@scripts/screenshots.sh build docs/screenshots

# The shipped programs built with GCC and Clang at -O2 and -O3, warnings as errors.
matrix:
	@scripts/build-matrix.sh build-matrix

clean:
	rm -rf build build-asan build-bench build-tidy build-fuzz build-deb build-dist build-matrix build-web
