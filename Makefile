# The two commands of the README: `make run` and `make test`.  Each installs
# what is missing (as root), configures and builds.  `make check` keeps the
# tree clean; CI runs it before `make test`.
BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX   ?= /usr/local
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
export BUILD JOBS

.PHONY: all deps configure build run check test test-fast test-plain test-sanitize test-fuzz \
        sanitize-build clean bench screens install

all: build

deps:
	@tools/deps.sh

# The benchmarks are built too, so that their checks run with the tests.
$(BUILD)/.configured: CMakeLists.txt Makefile
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAIRTICKET_BENCH=ON
	@touch $@

configure: deps $(BUILD)/.configured

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program works on the current folder; run it in run/ of the checkout.
run: build
	@mkdir -p run
	cd run && ../$(BUILD)/airticket

# The C++ sources formatted as .clang-format says, every shell script
# shellcheck clean, and a build with every warning an error, in its own
# folder.
CHECK_BUILD ?= $(BUILD)-check
check: deps
	tools/check.sh $(CHECK_BUILD)

# Every test: those of the build, those of the sanitizer build and the fuzz
# targets, then one line over all of them: "N passed, N failed".
test: build sanitize-build
	@tools/test.sh plain sanitize fuzz

test-plain: build
	@tools/test.sh plain

# The loop while working: the unit tests and the screens' headless tests on
# both stores (a throwaway PostgreSQL server), in well under a minute.
test-fast: build
	@tools/test.sh fast

# The test suite again on a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, every finding fatal: the unit tests and the
# other tests of the build, and of the scripts that drive the real program
# only those with hostile files (the rest run on the plain build).
SANITIZE_BUILD ?= $(BUILD)-sanitize
export SANITIZE_BUILD
$(SANITIZE_BUILD)/.configured: CMakeLists.txt Makefile
	cmake -S . -B $(SANITIZE_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAIRTICKET_SANITIZE=ON
	@touch $@
sanitize-build: deps $(SANITIZE_BUILD)/.configured
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
test-sanitize: sanitize-build
	@tools/test.sh sanitize

# The fuzz targets, built with clang in their own folder, each run for
# FUZZ_SECONDS; skipped, and said so, where clang's libFuzzer is missing.
FUZZ_BUILD ?= $(BUILD)-fuzz
FUZZ_SECONDS ?= 20
export FUZZ_BUILD FUZZ_SECONDS
test-fuzz: deps
	@tools/test.sh fuzz

# Benchmarks, in a Release build of their own: the table of each operation's
# time against raw I/O of the same bytes, the store on PostgreSQL against
# bare libpq on a throwaway server, then the peak memory of a long session
# against a bare ncursesw program, then the export of 300,000 records
# against cat | iconv of the same file.
BENCH_BUILD ?= $(BUILD)-bench
BENCH_FLAGS ?= --benchmark_min_time=0.2 --benchmark_repetitions=3
bench: deps
	cmake -S . -B $(BENCH_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DAIRTICKET_BENCH=ON -DAIRTICKET_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target airticket airticket_bench bare_curses airticket-records pg_bench
	$(BENCH_BUILD)/bench/airticket_bench --table-only $(BENCH_FLAGS)
	$(BENCH_BUILD)/bench/pg_bench
	bench/memory.sh $(BENCH_BUILD)/airticket $(BENCH_BUILD)/bench/bare_curses
	bench/export_vs_iconv.sh $(BENCH_BUILD)/records/airticket-records

# The screen pictures in doc/screens and in doc/screens.md, made again from the
# screens themselves; then the picture of airticket-records' report page, as
# headless chromium shows it.
screens: configure
	cmake --build $(BUILD) -j $(JOBS) --target airticket_screens airticket-records
	$(BUILD)/tools/airticket_screens doc/screens doc/screens.md
	tools/report_screen.sh $(BUILD)/records/airticket-records doc/screens/report.png

# bin/airticket, bin/airticket-records and their manual pages under $(PREFIX).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(CHECK_BUILD)
