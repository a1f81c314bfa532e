#!/usr/bin/env bash
# Installs a ddtool .deb into a clean folder (dpkg-deb -x, no root needed), or takes a tree installed
# with `DESTDIR=TREE cmake --install`, and runs the main job from the installed files only: ddtool
# --version, info, an upload from the simulated probe, a shell line (its helper), and
# systemd-analyze verify on the units. Fails when an installed file names the folder it was built in.
# Usage: scripts/package-check.sh PACKAGE.deb|TREE BUILD_DIR [PREFIX (default /usr)]
set -euo pipefail
built_in=$(realpath "$2")
prefix=${3:-/usr}
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
fail() { echo "package-check: $*" >&2; exit 1; }
if [ -d "$1" ]; then
  root=$(realpath "$1")
else
  deb=$(realpath "$1")
  root="$work/root"
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "the package names no dependencies"
fi

for f in "$prefix/bin/ddtool" "$prefix/libexec/ddtool/ddtool-serve" "$prefix/libexec/ddtool/ddtool-shell" \
         "$prefix/libexec/ddtool/ddtool-fleet" \
         "$prefix/share/doc/ddtool/DDC11_B8_0501.codes.example" "$prefix/share/man/man1/ddtool.1" \
         "$prefix/share/bash-completion/completions/ddtool" "$prefix/share/zsh/vendor-completions/_ddtool" \
         "$prefix/lib/systemd/system/ddtool-sim.service" "$prefix/lib/systemd/system/ddtool-serve.service"; do
  [ -e "$root$f" ] || fail "$f is not installed"
done
find "$root$prefix/lib" -path '*/ddc/DDC11_B8_0501.dll' | grep -q . || fail "the module is not installed"
if grep -rlF -- "$built_in" "$root" >&2; then fail "the files above name the build folder $built_in"; fi

# A user of our own: no state, settings or module path from this machine's user.
export HOME="$work/home" XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
unset DDTOOL_MODULE DDTOOL_REGISTRY
mkdir -p "$HOME"
ddtool="$root$prefix/bin/ddtool"
"$ddtool" --version | tee "$work/version" >&2
grep -qF "$root$prefix/lib" "$work/version" || fail "ddtool --version does not name the installed module"
# The computations made at build time serve the installed (stripped) module.
grep -q "^module cache $root$prefix/lib" "$work/version" || fail "the installed module cache is not used: $(grep '^module cache' "$work/version")"
"$ddtool" info >"$work/info" || fail "ddtool info failed"
grep -q . "$work/info" || fail "ddtool info printed nothing"
# Installed as shipped, the module grants access with its built-in codes (no settings file).
grep -q '^access codes *built-in' "$work/info" || fail "the installed module has no access codes in force: $(grep '^access codes' "$work/info")"
"$ddtool" upload --device sim -o "$work/data-set.json" >&2 || fail "the upload failed"
[ -s "$work/data-set.json" ] || fail "the upload wrote no data set"
printf 'read parTemperature3\nexit\n' | "$ddtool" shell >"$work/shell" || fail "ddtool shell failed"
grep -q parTemperature3 "$work/shell" || grep -qi temperature "$work/shell" || fail "the shell printed no value"
# The site's helper starts and reads a site file (a bad one is refused by name, before any network).
printf '[store]\nurl = "sqlite:site.db"\n[[gateway]]\nname = "g"\naddress = "ftp://x"\n' >"$work/site.toml"
if "$ddtool" fleet scan --site "$work/site.toml" 2>"$work/fleet"; then fail "fleet took a bad site file"; fi
grep -q 'gateway.address' "$work/fleet" || fail "fleet did not run from the installed helper: $(cat "$work/fleet")"

if command -v systemd-analyze >/dev/null 2>&1; then
  # The units as installed, but naming the unpacked ddtool (verify checks that it is executable) and
  # finding the unpacked manual page.
  mkdir -p "$work/units"
  for u in "$root$prefix"/lib/systemd/system/ddtool-*.service; do
    sed "s#$prefix/bin/ddtool#$root$prefix/bin/ddtool#g" "$u" >"$work/units/$(basename "$u")"
  done
  man_check=(--man=no)
  command -v man >/dev/null 2>&1 && man_check=(--man=yes)
  MANPATH="$root$prefix/share/man" systemd-analyze verify "${man_check[@]}" "$work"/units/*.service 2>&1 |
    tee "$work/verify" >&2
  ! grep -q . "$work/verify" || fail "systemd-analyze verify found faults in the units"
else
  echo "package-check: systemd-analyze not found; the units were not verified" >&2
fi
echo "package-check: $1 installs and runs from its own files"
