#!/usr/bin/env bash
# Builds the Debian package of ddtool (CPack) in build-package/ (or $BUILD_DIR), installed under /usr,
# and prints the path of the .deb. Extra arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-package}
# The package's dependencies are named by dpkg-shlibdeps from the libraries the programs link.
command -v dpkg-shlibdeps >/dev/null 2>&1 ||
  { echo "package: dpkg-shlibdeps not found (dpkg-dev; scripts/setup.sh --tests installs it)" >&2; exit 1; }
# A folder already configured for /usr (CI's test build) is packaged as it is: nothing compiles twice.
if (($# == 0)) && grep -qx 'CMAKE_INSTALL_PREFIX:PATH=/usr' "$build_dir/CMakeCache.txt" 2>/dev/null; then
  BUILD_DIR="$build_dir" scripts/build.sh >&2
else
  BUILD_DIR="$build_dir" scripts/build.sh -DCMAKE_INSTALL_PREFIX=/usr -DDDC_TESTS=OFF "$@" >&2
fi
rm -rf -- "$build_dir/package"
(cd "$build_dir" && cpack -G DEB -B "$PWD/package" >&2)
deb=$(find "$build_dir/package" -maxdepth 1 -name '*.deb' -print -quit)
[ -n "$deb" ] || { echo "package: cpack made no .deb" >&2; exit 1; }
echo "$deb"
