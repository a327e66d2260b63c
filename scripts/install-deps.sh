#!/usr/bin/env bash
# Installs the Debian packages the project needs, by group:
#   cli      building and running the command-line tool (and the sample firmware)
#   window   the Qt window
#   tests    the tests and the benchmarks (with the window's tests when "window" is there)
#   windows  the Windows cross-build and Wine to run its tests
#   fuzz     the libFuzzer targets (clang)
#   package  the Debian package and its checks
#   scripts/install-deps.sh [GROUP...]      no group: every group
# Safe to run again: packages already present are left alone.
set -euo pipefail

declare -A groups=(
  [cli]="build-essential cmake ninja-build pkg-config git libusb-1.0-0-dev libcli11-dev nlohmann-json3-dev"
  [window]="qt6-base-dev"
  [tests]="libgtest-dev libgmock-dev libbenchmark-dev umockdev libumockdev-dev libglib2.0-dev binutils time xvfb xauth"
  [windows]="g++-mingw-w64-x86-64 wine64 googletest nsis unzip procps xvfb xauth x11-utils imagemagick binutils-mingw-w64-x86-64"
  [fuzz]="clang libclang-rt-14-dev"
  [package]="help2man dpkg-dev file lintian desktop-file-utils appstream bash-completion"
)

wanted=("$@")
[ ${#wanted[@]} -eq 0 ] && wanted=(cli window tests windows fuzz package)

packages=()
for group in "${wanted[@]}"; do
  if [ -z "${groups[$group]:-}" ]; then
    echo "install-deps: unknown group '$group' (cli, window, tests, windows, fuzz, package)" >&2
    exit 2
  fi
  read -ra members <<<"${groups[$group]}"
  packages+=("${members[@]}")
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
