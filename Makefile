# Makefile: the two commands of the quick start, and a few for developers.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
DEMO       ?= demo
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzz program runs: a short pass in `make test`, a long one on request.
FUZZ_SECONDS      ?= 15
FUZZ_LONG_SECONDS ?= 600
# Where `make install` puts bin/tapedeck and share/man/man1/tapedeck.1; DESTDIR,
# when set, is put in front of it (for staging and packaging).
PREFIX     ?= /usr/local

.PHONY: all build asan test test-plain test-asan run deps bench clean fuzz test-fuzz fuzz-long long-record lint install

all: build

deps:
	@bash scripts/ensure_deps.sh

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTAPEDECK_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: asan
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# The fuzz programs: clang with libFuzzer, ASan and UBSan (see fuzz/run_fuzz.sh).
fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAPEDECK_SANITIZE=ON -DTAPEDECK_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_programs

test-fuzz: fuzz
	bash fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-long: fuzz
	bash fuzz/run_fuzz.sh $(FUZZ_BUILD) $(FUZZ_LONG_SECONDS)

# An hour of 64 channels recorded with playback, checked sample by sample, with
# peak memory reported (needs about 35 GB of free disk; shortened to fit).
long-record: build
	bash scripts/long_record.sh $(BUILD)/tapedeck build-long

# Static checks: the folders' include rule, clang-tidy (bugprone, cert,
# performance) and cppcheck over src/.
lint:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
	bash scripts/lint.sh $(BUILD)

# Every test in the normal build, the same tests under ASan + UBSan, then a
# short bounded run of every fuzz program.
test: test-plain test-asan test-fuzz

# Builds only the program and the demo track writer, then starts the demo. The
# build's own lines go to RUN_LOG; a failed build prints its path and last lines.
RUN_LOG ?= $(BUILD)/make-run.log
run: deps
	@mkdir -p $(BUILD)
	@{ cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo && \
	   cmake --build $(BUILD) -j $(JOBS) --target tapedeck make_demo_tracks; } >$(RUN_LOG) 2>&1 || \
	 { echo "The build failed; its log is $(abspath $(RUN_LOG)). The last lines:"; tail -n 20 $(RUN_LOG); exit 1; }
	@bash scripts/make_demo.sh $(abspath $(BUILD)) $(DEMO)
	@cd $(DEMO) && exec $(abspath $(BUILD))/tapedeck

# The program and its manual page; the test programs and tools stay in the build.
install:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target tapedeck
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

bench:
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAPEDECK_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	@bash bench/run_all.sh build-bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-bench $(FUZZ_BUILD) build-long $(DEMO)
