# The two commands of the README: `make run` and `make test`. Both install dependencies first.
# SANITIZE=1 builds with AddressSanitizer + UndefinedBehaviorSanitizer into build-san/.

SANITIZE ?=
ifeq ($(SANITIZE),1)
BUILD ?= build-san
# -O1 as the sanitizers recommend; half the build time of -O2 -g.
CMAKE_FLAGS += -DOKU_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
else
BUILD ?= build
endif
CMAKE_FLAGS += $(EXTRA_CMAKE_FLAGS)
JOBS ?= $(shell nproc)
export ASAN_OPTIONS ?= detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS ?= suppressions=$(CURDIR)/cmake/lsan.supp:print_suppressions=0

.PHONY: all deps configure build test run clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) $(CTEST_ARGS)

run: build
	@./scripts/run.sh $(BUILD)

clean:
	rm -rf build build-san build-tsan build-fuzz
