# The user's entry point. `make demo` shows the sample listing, `make test`
# builds everything and runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps build test check-asan check-tsan demo install clean format

all: build

deps:
	@sh scripts/deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

check-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKORLEX_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The whole suite under ThreadSanitizer: the walk's and the writer's threads,
# the mappings' helper threads and the signal handlers. The first report
# ends the process that makes it, so a test whose child races fails too.
check-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORLEX_TSAN=ON >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS)

# The sample board of examples/ built into a scratch folder under the build
# tree, and its listing shown on the terminal.
DEMO_DIR = $(BUILD)/demo

demo: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) --target korlex mkboard -j $(JOBS)
	@rm -rf $(DEMO_DIR) && mkdir -p $(DEMO_DIR)
	@$(BUILD)/tools/mkboard/mkboard $(DEMO_DIR) examples/board.tsv examples/areas.txt
	@cd $(DEMO_DIR) && $(abspath $(BUILD))/src/driver/korlex /V
	@echo
	@echo "FILES.BBS was written to $(abspath $(DEMO_DIR))/FILES.BBS"

# korlex and its manual page under $(PREFIX) (default /usr/local).
install: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) --target korlex -j $(JOBS)
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(PREFIX)/share/man/man1
	install -m 755 $(BUILD)/src/driver/korlex $(DESTDIR)$(PREFIX)/bin/korlex
	install -m 644 docs/korlex.1 $(DESTDIR)$(PREFIX)/share/man/man1/korlex.1

# The benchmark (bench/bench.py) in a Release build of its own: boards of
# 10,000, 100,000 and 1,000,000 entries under $(BENCH_BUILD)/bench-boards,
# the table written to bench/RESULTS.md (section $(BENCH_LABEL)).
# bench-smoke runs the 10,000-entry board only and writes under the build tree.
BENCH_BUILD ?= build-bench
BENCH_LABEL ?= latest

.PHONY: bench bench-smoke bench-build

bench-build: deps
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_BUILD) --target korlex mkboard bench_runner -j $(JOBS)

bench: bench-build
	@python3 bench/bench.py --build $(BENCH_BUILD) --results bench/RESULTS.md --label "$(BENCH_LABEL)"

bench-smoke: bench-build
	@python3 bench/bench.py --build $(BENCH_BUILD) --entries 10000 --reps 2 --results $(BENCH_BUILD)/bench-smoke.md --label smoke

format:
	@find src tools tests bench fuzz -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(VALGRIND_BUILD) $(BENCH_BUILD)

# The fuzz targets (clang, libFuzzer, ASan and UBSan) built and each run for
# FUZZ_SECONDS from the seed corpora that mkboard's boards and journals give;
# any crash, leak, sanitizer report or timeout fails.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 20

.PHONY: fuzz-smoke check-valgrind

fuzz-smoke:
	@sh scripts/deps.sh clang
	@CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORLEX_FUZZ=ON -DKORLEX_SANITIZE=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) --target fuzz_all -j $(JOBS)
	@sh scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The whole test suite under valgrind's memcheck (see scripts/valgrind.sh).
VALGRIND_BUILD ?= build-valgrind

check-valgrind:
	@sh scripts/deps.sh valgrind
	@JOBS=$(JOBS) sh scripts/valgrind.sh $(VALGRIND_BUILD)
