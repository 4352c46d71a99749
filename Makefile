# Wrappers over the CMake presets: run, test, bench, fuzz.
.PHONY: all deps release sanitize run test test-release test-sanitize exactness bench fuzz clean

FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

all: release

deps:
	@scripts/deps.sh

release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)

# Builds and starts the program from examples/, its working directory.
run: release
	cd examples && ../build/release/src/batch/avalanche-batch --help

test: test-release test-sanitize exactness

test-release: release
	ctest --preset release

test-sanitize: sanitize
	ctest --preset sanitize

# The GCC build and the Clang build must give the same bits.
exactness: release sanitize
	tests/batch/exactness.sh build/release/src/batch/avalanche-batch build/sanitize/src/batch/avalanche-batch

bench: release
	@for b in build/release/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# Fuzzes every reader of outside bytes for FUZZ_SECONDS seconds each.
fuzz: sanitize
	@for f in build/sanitize/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; name=$$(basename $$f); \
	  mkdir -p build/fuzz-corpus/$$name; \
	  echo "== $$name"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 build/fuzz-corpus/$$name fuzz/corpus/$${name#fuzz_} || exit 1; \
	done

clean:
	rm -rf build
