#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs the whole test suite:
# the plain build, then all C++ tests under AddressSanitizer+UndefinedBehaviorSanitizer,
# then the run-time and dispatcher tests under ThreadSanitizer, the page and end-to-end
# tests, and last the Windows build (MinGW-w64) with its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
source tools/node-env.sh

jobs=$(nproc)
# configure_and_build FOLDER [CMAKE OPTIONS...] [--target TARGETS...]
configure_and_build() {
  local folder=$1
  shift
  local options=() targets=()
  while (($#)); do
    if [[ $1 == --target ]]; then
      shift
      targets=(--target "$@")
      break
    fi
    options+=("$1")
    shift
  done
  cmake -S . -B "$folder" -G Ninja "${options[@]}" >/dev/null
  cmake --build "$folder" -j "$jobs" "${targets[@]}"
}
run_tests() {
  local folder=$1
  shift
  ctest --test-dir "$folder" --output-on-failure --no-tests=error -j "$jobs" "$@"
}
# ThreadSanitizer cannot map its shadow memory under the kernel's widest address
# randomisation; running without randomisation is the documented way round it.
without_aslr() {
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    setarch "$(uname -m)" -R "$@"
  else
    "$@"
  fi
}

# Line tables are all a failure report needs, and full debug information doubles the
# build time of the template-heavy code; the sanitizer passes also build at -O1, as the
# sanitizers advise, and only the programs their tests run.
configure_and_build build -DREELTWINE_BENCH=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
run_tests build

sanitizer_flags=(-DREELTWINE_BENCH=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
configure_and_build build/asan -DREELTWINE_SANITIZE=address,undefined "${sanitizer_flags[@]}" --target test_programs
# The install layout check needs the application, which this pass does not build.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build/asan -E '^install_layout$'

# atexit_sleep_ms=0: the pools' threads live until exit, and TSan's default one-second
# pause at exit would be paid by every test.
configure_and_build build/tsan -DREELTWINE_SANITIZE=thread "${sanitizer_flags[@]}" --target test_runtime test_dispatch
TSAN_OPTIONS="halt_on_error=1:atexit_sleep_ms=0:second_deadlock_stack=1:suppressions=$PWD/tools/tsan-suppressions.txt" without_aslr ctest --test-dir build/tsan --output-on-failure \
  --no-tests=error -j "$jobs" -L 'runtime|dispatch'

# The page: component tests against a fake bridge.
(cd ui && npm ci --no-audit --no-fund && npm test)

# End to end: the real window under Xvfb, driven by WebKitWebDriver (plain build).
(cd tests/e2e && npm ci --no-audit --no-fund && REELTWINE_BUILD_DIR="$PWD/../../build" npm test)

# Windows: the core and the headless host, cross-built, and their tests under Wine.
bash tools/build-windows.sh
