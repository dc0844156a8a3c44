# make        install what is missing and build
# make run    ... and start Quillmere
# make test   ... and run every test, the real-window tests included
# make asan   build and test with the address and undefined-behaviour sanitizers
# make tsan   build and run the tests of the program's two threads with the thread sanitizer
# make bench  build and run the benchmarks
# make package        build the Debian package quillmere_<version>_amd64.deb in build-package/
# make package-check  ... and check its contents, dependencies and Lintian's verdict
# make windows        build the Windows program, dist/quillmere-<version>-win64.zip (MinGW-w64)
# make test-windows   ... and run the Windows tests under Wine, the real-window test included
.PHONY: all deps build run test asan tsan bench fuzz clean package package-check \
	windows-deps windows test-windows

JOBS ?= $(shell nproc)
VERSION := $(shell sed -n 's/^project.quillmere VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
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

# The background writer, the recovery copies and the keeper, the code that runs on both threads, and
# the keeper on the real frames. Their state goes to the build tree, as under ctest.
TSAN_TESTS := recovery_tests recovery_offer_tests
tsan: deps
	@cmake --preset tsan $(CMAKE_EXTRA) > /dev/null
	@cmake --build --preset tsan -j $(JOBS) --target $(TSAN_TESTS)
	@for test in $(TSAN_TESTS); do \
	  echo "$$test"; \
	  XDG_STATE_HOME=$(CURDIR)/build-tsan/test-state TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	    build-tsan/tests/$$test --gtest_brief=1 || exit 1; \
	done

bench: deps
	@cmake --preset bench $(CMAKE_EXTRA) > /dev/null
	@cmake --build --preset bench -j $(JOBS)
	./build-bench/bench/qm_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	./build-bench/bench/qm_recovery_memory_bench
	bench/measure-idle.sh build-bench/src/quillmere
	bench/measure-first-frame.sh build-bench/src/quillmere
	bench/measure-typing.sh build-bench/src/quillmere

# A release build of the program alone: the package carries no test-only checks.
package: deps
	@cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_TESTS=OFF $(CMAKE_EXTRA) > /dev/null
	@cmake --build build-package -j $(JOBS)
	cd build-package && cpack -G DEB

package-check: package
	tests/install/check-package.sh build-package

# Windows, cross-compiled here: the toolchain and Wine come from Debian, SDL2, ICU and GoogleTest
# are built from Debian's sources into ${XDG_CACHE_HOME:-~/.cache}/quillmere/windows/ the first
# time (several minutes) and taken from there afterwards. None of this is part of `make test`.
WINDOWS_CMAKE := -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake $(CMAKE_EXTRA)

windows-deps:
	@scripts/install-windows-deps.sh
	@JOBS=$(JOBS) scripts/build-windows-deps.sh > /dev/null

# A release build of the program alone, as for the Debian package.
windows: windows-deps
	@cmake -S . -B build-win-release -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_TESTS=OFF $(WINDOWS_CMAKE) > /dev/null
	@cmake --build build-win-release -j $(JOBS)
	@rm -f build-win-release/quillmere-*-win64.zip
	@cd build-win-release && cpack > /dev/null
	@mkdir -p dist && cp build-win-release/quillmere-*-win64.zip dist/
	@ls dist/quillmere-*-win64.zip

# The unit and headless tests under Wine, in a Wine prefix made for the run and removed after it,
# then the real-window test of the archive's program under Wine and Xvfb (tests/window/).
test-windows: deps windows
	@cmake -S . -B build-win -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_TESTS=ON $(WINDOWS_CMAKE) > /dev/null
	@cmake --build build-win -j $(JOBS)
	scripts/wine-prefix.sh ctest --test-dir build-win -j $(JOBS) --output-on-failure
	tests/window/run-wine-window-tests.sh dist/quillmere-$(VERSION)-win64.zip

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz build-package build-win build-win-release dist
