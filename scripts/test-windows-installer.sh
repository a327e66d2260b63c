#!/usr/bin/env bash
# Makes the Windows packages (the NSIS installer and the ZIP) from the windows preset's
# build folder and checks the installer under Wine: a silent install into a scratch folder
# with its Start-menu entry, every DLL that an installed program or plugin imports found
# in the installation or in Windows itself, the installed quorvel-isp.exe updating the
# simulated chip with the sample firmware, the installed window opening on the X display,
# then a silent uninstall that leaves nothing behind. The ZIP must hold the same files.
#   scripts/test-windows-installer.sh
# Run by scripts/test-windows.sh after the tests, with its Wine prefix, server and display.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$PWD/build/windows
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEDEBUG=${WINEDEBUG:--all}
wine=/usr/lib/wine/wine64

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$build/packages"
(cd "$build" && flock /tmp/quorvel-build.lock cpack -B packages >/dev/null)
installer=$(ls "$build"/packages/quorvel-isp-*-win64.exe)
archive=$(ls "$build"/packages/quorvel-isp-*-win64.zip)
top=$(basename "$archive" .zip)
with_window=
[ -f "$build/ui/quorvel-isp-tool.exe" ] && with_window=yes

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
# The archive holds what the installer installed, the uninstaller aside.
installed_files=$(cd "$target" && find . -type f ! -name Uninstall.exe | sed 's|^\./||' | sort)
archived_files=$(unzip -Z1 "$archive" | grep -v '/$' | sed "s|^$top/||" | sort)
[ "$installed_files" = "$archived_files" ] ||
  fail "the archive and the installation differ: $(diff <(echo "$archived_files") <(echo "$installed_files") | head -n 10)"

# Every DLL that an installed program or DLL imports is in bin/ (where Windows looks
# first, for a plugin as for the program) or is part of Windows (Wine's system32 holds
# one file for each DLL it provides; the api-ms-win-* and ext-ms-win-* names are API sets,
# which the Windows loader maps to its own DLLs): nothing is left to be found on the PATH.
system32=$WINEPREFIX/drive_c/windows/system32
while IFS= read -r -d '' binary; do
  while read -r dll; do
    case "${dll,,}" in api-ms-win-* | ext-ms-win-*) continue ;; esac
    [ -f "$target/bin/$dll" ] || [ -f "$system32/${dll,,}" ] ||
      fail "${binary#"$target"/} imports $dll, which is neither installed nor part of Windows"
  done < <(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$target" \( -name '*.exe' -o -name '*.dll' \) ! -name Uninstall.exe -print0)

if [ "$with_window" ]; then
  [ -f "$target/bin/quorvel-isp-tool.exe" ] || fail "the window is not installed"
  for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll; do
    [ -f "$target/bin/$plugin" ] || fail "no bin/$plugin in $target"
  done
  shortcut=$(find "$WINEPREFIX/drive_c" -name 'Quorvel USB ISP Tool.lnk' | head -n 1)
  [ -n "$shortcut" ] || fail "no Start-menu entry \"Quorvel USB ISP Tool\""
fi
# The entry of Windows' list of installed programs, which the uninstaller removes.
entry='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvel ISP'
registered() { "$wine" reg query "$entry" </dev/null >/dev/null 2>&1; }
registered || fail "no uninstall entry $entry"

"$wine" "$target/bin/quorvel-isp.exe" --sim auto "$build/samples/sample-firmware.hex" \
  </dev/null >"$scratch/out" 2>"$scratch/err" || fail "the installed tool exited $?: $(cat "$scratch/err")"
tail -n 1 "$scratch/out" | tr -d '\r' | grep -qx "Verifying Success" ||
  fail "the installed tool did not verify: $(tail -n 3 "$scratch/out")"

if [ "$with_window" ]; then
  tests/windows/window_under_wine.sh "$wine" "$target/bin/quorvel-isp-tool.exe" "Quorvel USB ISP Tool" \
    "$build/installed-window.png" >/dev/null || fail "the installed window did not show"
fi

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
if [ "$with_window" ]; then
  [ ! -e "$shortcut" ] || fail "the uninstaller left the Start-menu entry $shortcut"
  [ ! -e "$(dirname "$shortcut")" ] || fail "the uninstaller left the Start-menu folder $(dirname "$shortcut")"
  echo "installer: installed, ran the simulated update, opened the window and uninstalled under Wine"
else
  echo "installer: installed, ran the simulated update and uninstalled under Wine (no window in this build)"
fi
