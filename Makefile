# Ravelin: the two commands of the README, and a few helpers.
#   make demo   install what is missing, build, make a demo FAT32 image and run ravelin-cli on it
#   make test   install what is missing, build, run every test (plus the sanitizer builds)
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build demo test test-main test-asan test-tsan bench screenshot format package clean

all: build

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B build $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

demo: build
	./scripts/demo.sh

test: test-main test-asan test-tsan

test-main: build
	cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The Qt-free core and its tests under AddressSanitizer + UndefinedBehaviorSanitizer. The two
# fault tables that run the program under strace dozens of times are left to the main run
# (strace makes each sanitized start take seconds); the journal's write, roll-back and
# foreign-journal paths still run here through the other save-safety tests.
SLOW_UNDER_SANITIZERS = SaveSafetyTest.EveryWritePoint|SaveSafetyTest.ADroppedWrite
test-asan: deps
	cmake -S . -B build-asan -DRAVELIN_CORE_ONLY=ON -DRAVELIN_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) -L core- -E '$(SLOW_UNDER_SANITIZERS)'

# The task core under ThreadSanitizer.
test-tsan: deps
	cmake -S . -B build-tsan -DRAVELIN_CORE_ONLY=ON -DRAVELIN_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -L tasks

bench: build
	./bench/run.sh
	./bench/compare.sh build
	[ ! -x ./build/bench/sort_micro ] || ./build/bench/sort_micro

# A .deb of both programs, their manual page, completions, desktop file and icon (CPack).
package: build
	cmake --build build --target package

screenshot: build
	./scripts/screenshot.sh

format:
	find app cli engine look platform resources tasks tests view bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-tsan
