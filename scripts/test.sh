#!/usr/bin/env bash
# Set up, build and run the whole test suite. Under CI (CI=true) warnings are errors and the suite
# runs a second time under AddressSanitizer + UndefinedBehaviorSanitizer, built with clang so that
# both compilers build every target without adding a build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
# Installed under /usr, as the Debian package is: the install-tree test checks that layout and CI
# packages this same build (scripts/package.sh).
# Line tables and function names only (-g1): enough for a backtrace, and the package is stripped.
BUILD_DIR=build scripts/build.sh -DDDC_WERROR=$werror -DDDC_TESTS=ON -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
ctest --test-dir build --output-on-failure --parallel "$(nproc)"
if [ "${CI:-}" = "true" ] || [ "${DDC_SANITIZE_RUN:-}" = "1" ]; then
  sanitize_cxx=clang++
  # The sanitizers' reports need file and line, not the debugger's view of every variable.
  sanitize_debug="-O0 -gline-tables-only"
  fuzz=ON  # the fuzz targets come with the clang build: scripts/fuzz.sh runs them from it (FUZZ_BUILD_DIR)
  if ! command -v clang++ >/dev/null 2>&1; then
    [ "${CI:-}" = "true" ] && { echo "test.sh: clang++ not found; CI builds the sanitizer run with clang" >&2; exit 1; }
    sanitize_cxx=c++
    sanitize_debug="-O0 -g1"
    fuzz=OFF
  fi
  BUILD_DIR=build-clang-asan scripts/build.sh -DCMAKE_CXX_COMPILER=$sanitize_cxx -DDDC_WERROR=$werror -DDDC_TESTS=ON \
    -DDDC_SANITIZE=ON -DDDC_FUZZ=$fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$sanitize_debug"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp" \
    ctest --test-dir build-clang-asan --output-on-failure --parallel "$(nproc)"
fi
