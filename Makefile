# make        install what is missing and build
# make run    ... and start Quillmere
# make test   ... and run every test, the real-window tests included
# make asan   build and test with the address and undefined-behaviour sanitizers
# make bench  build and run the benchmarks
# make package        build the Debian package quillmere_<version>_amd64.deb in build-package/
# make package-check  ... and check its contents, dependencies and Lintian's verdict
.PHONY: all deps build run test asan bench fuzz clean package package-check

JOBS ?= $(shell nproc)
IMGUI_DIR ?=
CMAKE_EXTRA := $(if $(IMGUI_DIR),-DQM_IMGUI_DIR=$(IMGUI_DIR))

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake --preset default $(CMAKE_EXTRA) > /dev/null
	@cmake --build --preset default -j $(JOBS)

run: build
	./build/src/quillmere

test: build
	ctest --preset default -j $(JOBS)

asan: deps
	@cmake --preset asan $(CMAKE_EXTRA) > /dev/null
	@cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

bench: deps
	@cmake --preset bench $(CMAKE_EXTRA) > /dev/null
	@cmake --build --preset bench -j $(JOBS)
	./build-bench/bench/qm_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	bench/measure-idle.sh build-bench/src/quillmere
	bench/measure-first-frame.sh build-bench/src/quillmere

# A release build of the program alone: the package carries no test-only checks.
package: deps
	@cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_TESTS=OFF $(CMAKE_EXTRA) > /dev/null
	@cmake --build build-package -j $(JOBS)
	cd build-package && cpack -G DEB

package-check: package
	tests/install/check-package.sh build-package

clean:
	rm -rf build build-asan build-bench build-fuzz build-package
