#!/usr/bin/env bash
# Makes the Windows packages (the NSIS installer and the command-line ZIP) from the
# windows preset's build folder and checks the installer under Wine: a silent install into
# a scratch folder, the installed quorvel-isp.exe updating the simulated chip with the
# sample firmware, then a silent uninstall that leaves nothing behind.
#   scripts/test-windows-installer.sh
# Run by scripts/test-windows.sh after the tests, with its Wine prefix and server.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$PWD/build/windows
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEDEBUG=${WINEDEBUG:--all}
wine=/usr/lib/wine/wine64

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$build/packages"
(cd "$build" && flock /tmp/quorvel-build.lock cpack -B packages >/dev/null)
installer=$(ls "$build"/packages/quorvel-isp-*-win64.exe)
archive=$(ls "$build"/packages/quorvel-isp-*-win64-cli.zip)
top=$(basename "$archive" .zip)
[ "$(unzip -Z1 "$archive" | sort | tr '\n' ' ')" = "$top/README.md $top/bin/ $top/bin/quorvel-isp.exe " ] ||
  fail "the archive holds more or less than the tool and its README: $(unzip -Z1 "$archive")"

scratch=$(mktemp -d "$build/installer-check.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
target=$scratch/Quorvel
# Wine's Z: drive is the root of this machine's file system. NSIS takes /D= last and
# unquoted.
windows_target="Z:${target//\//\\}"

"$wine" "$installer" /S "/D=$windows_target" </dev/null >/dev/null 2>&1 || fail "the installer exited $?"
[ -f "$target/bin/quorvel-isp.exe" ] || fail "no bin/quorvel-isp.exe in $target: $(ls -R "$target" 2>&1)"
[ -f "$target/README.md" ] || fail "no README.md in $target"
[ -f "$target/Uninstall.exe" ] || fail "no Uninstall.exe in $target"
# The entry of Windows' list of installed programs, which the uninstaller removes.
entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel ISP'
registered() { "$wine" reg query "$entry" </dev/null >/dev/null 2>&1; }
registered || fail "no uninstall entry $entry"

"$wine" "$target/bin/quorvel-isp.exe" --sim auto "$build/samples/sample-firmware.hex" \
  </dev/null >"$scratch/out" 2>"$scratch/err" || fail "the installed tool exited $?: $(cat "$scratch/err")"
tail -n 1 "$scratch/out" | tr -d '\r' | grep -qx "Verifying Success" ||
  fail "the installed tool did not verify: $(tail -n 3 "$scratch/out")"

# An NSIS uninstaller copies itself to the temporary folder, starts the copy and exits at
# once, so that the copy can delete the original. The copy is waited for by watching the
# folder it removes, for at most a minute.
"$wine" "$target/Uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller exited $?"
for _ in $(seq 600); do
  [ -e "$target" ] || break
  sleep 0.1
done
[ ! -e "$target" ] || fail "the uninstaller left $(find "$target" | head -n 5)"
! registered || fail "the uninstaller left the entry $entry"
echo "installer: installed, ran the simulated update and uninstalled under Wine"
