# Wrappers over the CMake presets: run, test, bench, fuzz, the Debian package; the web build and its page.
.PHONY: all deps run-deps release sanitize python run test test-release test-sanitize exactness bench fuzz deb \
	clean web-deps web web-test-builds serve-web test-web measure-web

FUZZ_SECONDS ?= 60
# Debian's interpreter, which has the module's NumPy (a python3 earlier on PATH may not).
PYTHON ?= /usr/bin/python3
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

all: release

# Everything the builds and the tests need; run-deps: what the program alone needs.
deps:
	@scripts/deps.sh

run-deps:
	@scripts/deps.sh run

release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

sanitize: deps
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)

# The Python module alone: build/release/python/avalanche*.so, for PYTHONPATH=build/release/python.
python: deps
	cmake --preset release
	cmake --build --preset python -j $(JOBS)

# Builds the program alone (the tests, benchmarks, fuzz targets, module and man pages are left out,
# and so are the packages only they need) and starts it from examples/, its working directory.
run: run-deps
	cmake --preset release -DAVALANCHE_TESTS=OFF -DAVALANCHE_BENCH=OFF -DAVALANCHE_PYTHON=OFF -DAVALANCHE_MAN=OFF
	cmake --build --preset program -j $(JOBS)
	cd examples && ../build/release/src/app/avalanche

test: test-release test-sanitize exactness test-web

test-release: release
	ctest --preset release

test-sanitize: sanitize
	ctest --preset sanitize

# The GCC build and the Clang build must give the same bits.
exactness: release sanitize
	tests/batch/exactness.sh build/release/src/batch/avalanche-batch build/sanitize/src/batch/avalanche-batch

bench: release
	@for b in build/release/bench/bench_*; do [ -x "$$b" ] && "$$b"; done
	PYTHONPATH=build/release/python $(PYTHON) bench/bench_python.py build/release

# Fuzzes every reader of outside bytes for FUZZ_SECONDS seconds each, then throws random input
# at the whole program for as long on each screen.
fuzz: sanitize
	@for f in build/sanitize/fuzz/fuzz_*; do \
	  [ -x "$$f" ] || continue; name=$$(basename $$f); \
	  mkdir -p build/fuzz-corpus/$$name; \
	  echo "== $$name"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 build/fuzz-corpus/$$name fuzz/corpus/$${name#fuzz_} || exit 1; \
	done
	build/sanitize/tests/app/avalanche_monkey --seconds $(FUZZ_SECONDS) --gestures 3000
	build/sanitize/tests/app/avalanche_monkey --seconds $(FUZZ_SECONDS) --gestures 3000 --video ega --no-ems
	build/sanitize/tests/app/avalanche_monkey --seconds $(FUZZ_SECONDS) --gestures 3000 --video herc

# The web build: Debian's emscripten package, whose node modules live in /usr/share/nodejs. The
# page, program.js, program.wasm and the plotting library go to build/web; the CMake tree is
# build/web-cmake. The page alone: the backend demo's page and the kernel tests are built by
# test-web, which needs them.
WEB_PORT ?= 8000
EMSCRIPTEN_ENV = NODE_PATH=/usr/share/nodejs

web-deps:
	@scripts/deps.sh web

# The page's plotting library, at the version web/package-lock.json pins.
web/node_modules/.installed: web/package.json web/package-lock.json
	cd web && npm ci --no-audit --no-fund
	touch $@

web: web-deps web/node_modules/.installed
	$(EMSCRIPTEN_ENV) emcmake cmake -S . -B build/web-cmake -G Ninja -DCMAKE_BUILD_TYPE=Release -DAVALANCHE_WERROR=ON
	$(EMSCRIPTEN_ENV) cmake --build build/web-cmake -j $(JOBS) --target avalanche
	@echo "The page is in $(CURDIR)/build/web/ (index.html, program.js, program.wasm)."
	@echo "Serve it with: make serve-web   (http://127.0.0.1:$(WEB_PORT)/, WEB_PORT=N for another port)"

# What the browser tests need beside the page: the backend demo's page and the kernel tests.
web-test-builds: web
	$(EMSCRIPTEN_ENV) cmake --build build/web-cmake -j $(JOBS) --target avalanche_demo kernels_test_node

# Serves the page on the loopback address only.
serve-web: web
	@echo "The simulator's page: http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C stops the server)"
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory build/web

# The browser's driver, at the version package-lock.json pins.
tests/web/node_modules/.installed: tests/web/package.json tests/web/package-lock.json
	cd tests/web && npm ci --no-audit --no-fund
	touch $@

# The web build's kernels under Node.js; then Debian's Chromium on the pages of the program and of
# the backend demo, held against their native headless twins.
test-web: web-test-builds release tests/web/node_modules/.installed
	node build/web-cmake/tests/web/node/kernels_test_node.js
	cd tests/web && node --test web.test.mjs program.test.mjs page.test.mjs access.test.mjs explain.test.mjs

# Page load, CPU while the program waits, and a network run in the page against native.
measure-web: web-test-builds release tests/web/node_modules/.installed
	cd tests/web && node measure.mjs

# One .deb of the three programs, their data, the man pages and the Python module, installed under
# /usr: build/deb/avalanche_VERSION_ARCH.deb.
deb: deps
	cmake --preset deb
	cmake --build --preset deb -j $(JOBS)
	cpack --preset deb
	@ls build/deb/avalanche_*.deb

clean:
	rm -rf build
