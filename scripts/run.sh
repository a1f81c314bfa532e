#!/usr/bin/env bash
# The main job: set up, build, and upload the data set from the built-in simulated probe. It ends
# with a short page (device identity, primary values, what the upload cost) and saves the data set
# to a file named after the device's tag and the time, in build/data-sets (or $DDC_DATA_DIR).
# Extra arguments go to ddtool upload: --json prints the machine form of the page.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
build_dir=${BUILD_DIR:-build}
if [ ! -x "$build_dir/ddtool" ]; then
  echo "run: ddtool is not built yet" >&2
  exit 1
fi
data_dir="${DDC_DATA_DIR:-$build_dir/data-sets}"
mkdir -p -- "$data_dir"
echo
exec "$build_dir/ddtool" upload --device sim -o "$data_dir" "$@"
