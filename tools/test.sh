#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs the whole test suite:
# the plain build, then all C++ tests under AddressSanitizer+UndefinedBehaviorSanitizer,
# then the run-time and dispatcher tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

jobs=$(nproc)
configure_and_build() {
  local folder=$1
  shift
  cmake -S . -B "$folder" -G Ninja "$@" >/dev/null
  cmake --build "$folder" -j "$jobs"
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

configure_and_build build -DREELTWINE_BENCH=ON
run_tests build

configure_and_build build/asan -DREELTWINE_SANITIZE=address,undefined -DREELTWINE_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build/asan

# atexit_sleep_ms=0: the pools' threads live until exit, and TSan's default one-second
# pause at exit would be paid by every test.
configure_and_build build/tsan -DREELTWINE_SANITIZE=thread -DREELTWINE_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1:atexit_sleep_ms=0:second_deadlock_stack=1:suppressions=$PWD/tools/tsan-suppressions.txt" without_aslr ctest --test-dir build/tsan --output-on-failure \
  --no-tests=error -j "$jobs" -L 'runtime|dispatch'

# The page: component tests against a fake bridge.
(cd ui && npm ci --no-audit --no-fund && npm test)

# End to end: the real window under Xvfb, driven by WebKitWebDriver (plain build).
(cd tests/e2e && npm ci --no-audit --no-fund && REELTWINE_BUILD_DIR="$PWD/../../build" npm test)
