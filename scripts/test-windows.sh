#!/usr/bin/env bash
# Cross-builds the tool for 64-bit Windows with MinGW-w64 (the windows preset, build/windows)
# and runs its tests and quorvel-isp.exe under Wine, in a throw-away Wine prefix inside the
# build folder. The window is not part of this build (no Qt for MinGW here); see
# docs/windows.md for building everything on Windows.
#   scripts/test-windows.sh
# The build holds the shared build lock, so it never competes with another build on this
# machine.
set -euo pipefail
cd "$(dirname "$0")/.."
lock=/tmp/quorvel-build.lock

./scripts/install-deps.sh cli windows
# The preset gives every Wine start the prefix and the silence; so does this, for the
# configure step's own runs.
export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all
mkdir -p build/windows
cmake --preset windows
flock "$lock" cmake --build --preset windows
# The first Wine start creates the prefix. Tests that start while it is being made fail
# ("fixed a temporary directory error"), and CTest starts two at once: so one start
# comes first, alone, and the prefix is complete before the tests run.
/usr/lib/wine/wine64 build/windows/cli/quorvel-isp.exe --help >/dev/null
/usr/lib/wine/wineserver -w
# One Wine server for the whole run: each test's program otherwise starts a server that
# exits with it, and a test that connects while the last one's server is going away fails
# with "wine client error ... Connection reset by peer". A persistent server never exits
# on its own; it is ended when this script ends, however it ends.
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
# The first program on a new server starts Wine's own services, which then live as long
# as the server and keep the files they were started with open. Started here, they hold
# /dev/null; started by a test, they would hold CTest's output pipe (its test listing
# then waits for them until it times out) and the build lock.
/usr/lib/wine/wine64 build/windows/cli/quorvel-isp.exe --help </dev/null >/dev/null 2>&1
# About one fresh run in eight, one test's Wine start still ends at once with no output
# at all (its program never ran). Such a test is run once more; a test that fails twice
# fails the run.
flock "$lock" ctest --preset windows --repeat until-pass:2
# The installer and the archive, made from this build and tried under the same server.
./scripts/test-windows-installer.sh
