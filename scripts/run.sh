#!/usr/bin/env bash
# The main job: set up, build, and upload the data set from the built-in simulated probe. It ends
# with a short page (device identity, primary values, what the upload cost) and saves the data set
# to a file named after the device's tag and the time, in build/data-sets (or $DDC_DATA_DIR).
# Extra arguments go to ddtool upload: --json prints the machine form of the page.
# Only what building and running need is installed, and only ddtool and the module are built; the
# test suite comes with scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build_dir=${BUILD_DIR:-build}
configure=()
# A folder of its own is configured without the tests (their packages are not installed here).
[ -f "$build_dir/CMakeCache.txt" ] || configure=(-DDDC_TESTS=OFF)
BUILD_DIR="$build_dir" BUILD_TARGETS="ddtool ddc_module" scripts/build.sh "${configure[@]}" >/dev/null
if [ ! -x "$build_dir/ddtool" ]; then
  echo "run: ddtool is not built yet" >&2
  exit 1
fi
data_dir="${DDC_DATA_DIR:-$build_dir/data-sets}"
mkdir -p -- "$data_dir"
echo
exec "$build_dir/ddtool" upload --device sim -o "$data_dir" "$@"
