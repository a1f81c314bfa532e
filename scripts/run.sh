#!/usr/bin/env bash
# The main job: set up, build, and upload the data set from the built-in simulated probe.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
if [ -x build/ddtool ]; then
  exec build/ddtool upload --device sim
else
  echo "run: ddtool is not built yet" >&2
  exit 1
fi
