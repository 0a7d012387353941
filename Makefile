# The two commands of the README: `make run` and `make test`.  Each installs
# what is missing (as root), configures and builds.
BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX   ?= /usr/local
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all deps configure build run test test-sanitize test-fuzz clean bench screens install

all: build

deps:
	@scripts/deps.sh

$(BUILD)/.configured: CMakeLists.txt
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	@touch $@

configure: deps $(BUILD)/.configured

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program works on the current folder; run it in run/ of the checkout.
run: build
	@mkdir -p run
	cd run && ../$(BUILD)/airticket

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-sanitize test-fuzz

# The test suite again on a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, every finding fatal: the unit tests and the
# other tests of the build, and of the scripts that drive the real program
# only those with hostile files (the rest run on the plain build).
SANITIZE_BUILD ?= $(BUILD)-sanitize
$(SANITIZE_BUILD)/.configured: CMakeLists.txt
	cmake -S . -B $(SANITIZE_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAIRTICKET_SANITIZE=ON
	@touch $@
test-sanitize: deps $(SANITIZE_BUILD)/.configured
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -E '^(e2e|faults)\.'
	cd $(SANITIZE_BUILD) && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -R '^faults\.hostile_'

# The fuzz targets, built with clang in their own folder, each run for
# FUZZ_SECONDS; skipped, and said so, where clang's libFuzzer is missing.
FUZZ_BUILD ?= $(BUILD)-fuzz
FUZZ_SECONDS ?= 20
test-fuzz: deps
	bash fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Benchmarks, in a Release build of their own: the table of each operation's
# time against raw I/O of the same bytes, then the peak memory of a long
# session against a bare ncursesw program, then the export of 300,000
# records against cat | iconv of the same file.
BENCH_BUILD ?= $(BUILD)-bench
BENCH_FLAGS ?= --benchmark_min_time=0.2 --benchmark_repetitions=3
bench: deps
	cmake -S . -B $(BENCH_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DAIRTICKET_BENCH=ON -DAIRTICKET_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target airticket airticket_bench bare_curses airticket-records
	$(BENCH_BUILD)/bench/airticket_bench --table-only $(BENCH_FLAGS)
	bench/memory.sh $(BENCH_BUILD)/airticket $(BENCH_BUILD)/bench/bare_curses
	bench/export_vs_iconv.sh $(BENCH_BUILD)/records/airticket-records

# The screen pictures in docs/screens and in the README, made again from the
# screens themselves.
screens: configure
	cmake --build $(BUILD) -j $(JOBS) --target airticket_screens
	$(BUILD)/tools/airticket_screens docs/screens README.md

# bin/airticket, bin/airticket-records and their manual pages under $(PREFIX).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
