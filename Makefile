# make test  - install missing Debian packages, configure, build, run every test
# make demo  - build, then run the demonstration of what the system does
# make fuzz  - build the libFuzzer harnesses with clang (build-fuzz/) and run each for
#              FUZZ_SECONDS seconds, FUZZ_JOBS at a time
# make check-sanitize - build with AddressSanitizer and UBSan (gcc, Debug, build-sanitize/)
#              and run every test with leak detection
# make bench - build, run every benchmark program pinned to one core and rewrite
#              doc/benchmarks.md and the README's rows with a goal (BENCH_ARGS=... passes
#              options to bench_report, tests/benchreport/, e.g. --invocations 3); not part of
#              make test
BUILD ?= build
JOBS  ?= $(shell nproc)
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
SANITIZE_BUILD ?= build-sanitize
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined

.PHONY: all deps configure build test demo fuzz check-sanitize bench clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

demo: build
	@scripts/demo.sh $(BUILD)

bench: build
	@$(BUILD)/bin/bench_report --build $(BUILD) $(BENCH_ARGS)

fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) BUILD_JOBS=$(JOBS) scripts/fuzz.sh build-fuzz

check-sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
	  "-DCMAKE_C_FLAGS=$(SANITIZE_FLAGS)" "-DCMAKE_CXX_FLAGS=$(SANITIZE_FLAGS)"
	@cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	@cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/fuzz/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j$(JOBS)

clean:
	rm -rf $(BUILD)
