# One entry point: `make run` builds and starts the application, `make test` builds and runs every test.
# `make run` uses the release build (optimised, debug info split off into *.debug files);
# `make test` its own build with the tests.
BUILD ?= build
RELEASE_BUILD ?= build-release
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

APT_PACKAGES := build-essential cmake ninja-build lld pkg-config git curl ca-certificates \
  libsqlite3-dev nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev libboost-dev libarchive-dev \
  libbrotli-dev libsodium-dev libexpected-dev libicu-dev libgtk-3-dev \
  libwebkit2gtk-4.1-dev libgtest-dev libgmock-dev libbenchmark-dev \
  xvfb xauth chromium wrk brotli sqlite3 clang-format desktop-file-utils
# Only `make bench` needs these: nginx-light is the Manager API benchmark's reference server
# (on a Debian machine with systemd, installing it also starts a web server on port 80).
BENCH_APT_PACKAGES := nginx-light

# `make sanitize`: the whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# in a build directory of its own; any finding fails the run.
SANITIZE_BUILD ?= build-sanitize
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
# intercept_tls_get_addr=0: GCC 12's LeakSanitizer guesses the layout of a thread's dynamic
# TLS blocks (those of libraries loaded with dlopen, such as the window module's GTK and
# WebKit) from an old glibc's and, on Debian 12's glibc, reads a block's size from the wrong
# place and faults scanning a range that is not mapped ("Tracer caught signal 11", DTLS at
# a wild address). Left unscanned, those blocks can only add leak reports, never hide one.
SANITIZE_ASAN := detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
SANITIZE_UBSAN := print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/tests/sanitize/ubsan.supp
# Reports that belong to system libraries, not to us (each entry says why).
SANITIZE_LSAN := suppressions=$(CURDIR)/tests/sanitize/lsan.supp:print_suppressions=0
CCACHE := $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# `make install`: the release build installed like a desktop program under PREFIX (bin/,
# lib/tavrel-manager/, share/): your own ~/.local unless told otherwise, so no sudo is needed.
PREFIX ?= $(HOME)/.local

# The runtime: llama.cpp's llama-server, built from the pinned source of
# tools/llama-runtime/llama-cpp.lock once into a cache outside the clone (~/.cache/tavrel).
LLAMA_RUNTIME := tools/llama-runtime/llama-runtime.sh

.PHONY: deps apt-deps npm-deps configure build release test bench run demo install clean sanitize runtime runtime-cache

deps: apt-deps npm-deps

apt-deps:
	@missing=""; for p in $(APT_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	command -v npm >/dev/null 2>&1 || missing="$$missing nodejs npm"; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y --no-install-recommends $$missing; \
	fi

npm-deps:
	@if [ -f frontend/package-lock.json ]; then \
	  if [ ! -d frontend/node_modules ] || [ frontend/package-lock.json -nt frontend/node_modules/.package-lock.json ]; then \
	    cd frontend && npm ci --no-audit --no-fund; \
	  fi; \
	fi

# Configured anew when the build tree names another llama.cpp build than the script would
# (the lock file changed, or LLAMA_CPP_SOURCE names a local checkout).
configure:
	@if [ ! -f $(BUILD)/build.ninja ] || [ "$$(cat $(BUILD)/llama-runtime-dir.txt 2>/dev/null)" != "$$($(LLAMA_RUNTIME) dir)" ]; then \
	  cmake -S . -B $(BUILD) -G Ninja; fi

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

release: deps
	@[ -f $(RELEASE_BUILD)/build.ninja ] || cmake -S . -B $(RELEASE_BUILD) -G Ninja $(CCACHE) -DCMAKE_BUILD_TYPE=Release \
	  -DTAVREL_SPLIT_DEBUG=ON -DTAVREL_BUILD_TESTS=OFF -DTAVREL_BUILD_BENCH=OFF
	cmake --build $(RELEASE_BUILD) -j $(JOBS) --target tavrel-manager

# The tests run the real llama-server: it is built (or found in the cache) first.
test: build runtime-cache
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# `make bench`: every benchmark, on the test build (optimised, with the stand-ins) and the real
# llama-server; each figure is printed beside its reference as a ratio, and gathered at the end.
bench: build runtime-cache
	@$(MAKE) --no-print-directory apt-deps APT_PACKAGES="$(BENCH_APT_PACKAGES)"
	bench/run_all.sh $(BUILD)

# `make runtime` builds llama-server (when the cache has no build of the pinned source) and
# installs it as ~/.tavrel/runtimes/llama.cpp/llama-server; LLAMA_CPP_SOURCE=DIR builds a
# local llama.cpp checkout instead. `make runtime-cache` only builds into the cache.
runtime: apt-deps
	JOBS=$(JOBS) $(LLAMA_RUNTIME) install

runtime-cache: apt-deps
	JOBS=$(JOBS) $(LLAMA_RUNTIME) build

# The runtime is built first when the program's own lookup finds no llama-server.
run: release
	@$(abspath $(RELEASE_BUILD))/tavrel-manager --find-runtime >/dev/null 2>&1 || $(MAKE) --no-print-directory runtime
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then $(abspath $(RELEASE_BUILD))/tavrel-manager; \
	else echo "No display: starting headless (Ctrl-C stops it)"; $(abspath $(RELEASE_BUILD))/tavrel-manager --headless; fi

# `make demo`: the release program against the local stand-in of the cloud service (built here,
# never installed), with data of its own in DEMO_HOME, running models with the runtime's pinned
# build from the cache and offering the tests' tiny model; tools/demo.sh says what it does.
DEMO_HOME ?= $(abspath $(RELEASE_BUILD))/demo-home
demo: release runtime-cache
	cmake --build $(RELEASE_BUILD) -j $(JOBS) --target fake_cloud tavrel-tiny-model
	tools/demo.sh $(abspath $(RELEASE_BUILD)) "$$($(LLAMA_RUNTIME) dir)" "$(abspath $(DEMO_HOME))"

install: release
	cmake --install $(RELEASE_BUILD) --prefix "$(PREFIX)"

# The window tests run apart with the slow unwinder: a leak allocated in a driver that was
# unloaded again shows no module past its first frame with the fast one, so the
# suppressions could not tell whose it is.
sanitize: deps runtime-cache
	@[ -f $(SANITIZE_BUILD)/build.ninja ] || cmake -S . -B $(SANITIZE_BUILD) -G Ninja $(CCACHE) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_BUILD_BENCH=OFF \
	  -DCMAKE_C_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(SANITIZE_FLAGS)"
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=$(SANITIZE_ASAN) LSAN_OPTIONS=$(SANITIZE_LSAN) UBSAN_OPTIONS=$(SANITIZE_UBSAN) \
	  ctest --output-on-failure -j $(JOBS) -LE window
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=$(SANITIZE_ASAN):fast_unwind_on_malloc=0 LSAN_OPTIONS=$(SANITIZE_LSAN) \
	  UBSAN_OPTIONS=$(SANITIZE_UBSAN) ctest --output-on-failure -j $(JOBS) -L window

clean:
	rm -rf $(BUILD) $(RELEASE_BUILD) $(SANITIZE_BUILD)
