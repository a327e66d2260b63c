#!/usr/bin/env bash
# Cross-builds the tool and the window for 64-bit Windows with MinGW-w64 (the windows
# preset, build/windows) and runs their tests, quorvel-isp.exe and the window under Wine,
# in a throw-away Wine prefix inside the build folder, on a virtual X display of its own.
#   scripts/test-windows.sh
# Qt for MinGW: the prebuilt copy ../shared/qt6-mingw-6.4.2.tar.xz (or $QUORVEL_QT_ARCHIVE)
# unpacked into the build folder when there is one, otherwise built from Debian's source
# with scripts/build-qt-mingw.sh (about an hour on two cores; kept in the build folder for
# the next run). The script says which it did.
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

qt=$PWD/build/windows/qt6-mingw
archive=${QUORVEL_QT_ARCHIVE:-../shared/qt6-mingw-6.4.2.tar.xz}
if [ -f "$archive" ]; then
  # Unpacked again only when the archive changed.
  unpacked="$(stat -c '%s %Y' "$archive")"
  if [ "$(cat "$qt/.unpacked-from" 2>/dev/null)" != "$unpacked" ]; then
    rm -rf "$qt"
    tar -xJf "$archive" -C build/windows
    [ -f "$qt/lib/cmake/Qt6/Qt6Config.cmake" ] || { echo "$archive holds no qt6-mingw/ prefix" >&2; exit 1; }
    echo "$unpacked" >"$qt/.unpacked-from"
  fi
  echo "test-windows: Qt for MinGW from the prebuilt copy $archive (unpacked in $qt)"
else
  echo "test-windows: no prebuilt Qt at $archive: building Qt for MinGW from Debian's source into $qt"
  flock "$lock" ./scripts/build-qt-mingw.sh "$qt"
fi

cmake --preset windows -DQUORVEL_QT_PREFIX="$qt"
flock "$lock" cmake --build --preset windows
# The first Wine start creates the prefix. Tests that start while it is being made fail
# ("fixed a temporary directory error"), and CTest starts two at once: so one start
# comes first, alone, and the prefix is complete before the tests run.
/usr/lib/wine/wine64 build/windows/cli/quorvel-isp.exe --help >/dev/null
/usr/lib/wine/wineserver -w
# A virtual X display for the whole run, from before the Wine server starts, so that Wine's
# own services and the window share it (the window's tests use the offscreen platform; the
# window check and the installer check open the real window on this display).
xvfb_log=build/windows/xvfb.log
exec {display_fd}< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>"$xvfb_log")
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
read -r -t 30 display_number <&"$display_fd" || { echo "Xvfb did not start: $(cat "$xvfb_log")" >&2; exit 1; }
export DISPLAY=":$display_number"
# One Wine server for the whole run: each test's program otherwise starts a server that
# exits with it, and a test that connects while the last one's server is going away fails
# with "wine client error ... Connection reset by peer". A persistent server never exits
# on its own; it is ended when this script ends, however it ends.
/usr/lib/wine/wineserver -p
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true' EXIT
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
