#!/usr/bin/env bash
# Installs, from Debian packages, what building and running ddtool need; with --tests also what the
# test suite, the benchmarks, the browser tests, the sanitizer and fuzz builds and the package
# checks need (scripts/test.sh and CI pass it). Safe to run again.
set -euo pipefail
# The base set without the packages Debian merely recommends (the main job needs none of them).
apt_options=(--no-install-recommends)
packages=(cmake ninja-build g++ ccache pkg-config nlohmann-json3-dev libcli11-dev libasio-dev libcpp-httplib-dev
          libedit-dev libsqlite3-dev libpqxx-dev libtomlplusplus-dev)
if [ "${1:-}" = "--tests" ]; then
  # dpkg-dev names the package's dependencies (dpkg-shlibdeps); systemd checks the units; the
  # store's tests start private PostgreSQL servers from the server's binaries.
  apt_options=()
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev nodejs chromium clang libclang-rt-14-dev dpkg-dev systemd
             postgresql)
  # Debian's npm, unless a node that brings its own npm is installed (they conflict).
  command -v npm >/dev/null 2>&1 || packages+=(npm)
elif [ -n "${1:-}" ]; then
  echo "setup: unknown argument '$1' (expected --tests or nothing)" >&2
  exit 2
fi
# One query for all of them, so that a second run costs next to nothing.
mapfile -t installed < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null |
                         awk '$1 == "ii" { print $2 }')
missing=()
for p in "${packages[@]}"; do
  [[ " ${installed[*]} " == *" $p "* ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${apt_options[@]}" "${missing[@]}" >/dev/null
fi
