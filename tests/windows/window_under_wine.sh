#!/usr/bin/env bash
# The window program under Wine with Qt's windows platform on an X display: it must open
# its main window (found by its caption among the display's top-level windows) on the
# simulated chip and paint it. A platform plugin, style or DLL that does not load ends the
# program before any window shows, which fails here with the program's exit code and
# output instead of passing as a quiet exit. The picture of the window is kept.
#   window_under_wine.sh WINE WINDOW_EXE CAPTION PICTURE
# Needs DISPLAY (scripts/test-windows.sh runs its tests on an Xvfb display); without one
# the check is skipped (exit 77).
set -uo pipefail

wine=$1
window=$2
caption=$3
picture=$4

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no X display (DISPLAY is not set)"; exit 77; }
for tool in xwininfo import identify; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh windows)"
done
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; rm -rf "$work"' EXIT

# The platform the program picks itself: the test environment's offscreen choice and any
# plugin folder are taken away, so only what lies beside the program can be loaded.
env -u QT_QPA_PLATFORM -u QT_PLUGIN_PATH -u QT_QPA_PLATFORM_PLUGIN_PATH \
  "$wine" "$window" --sim </dev/null >"$work/out" 2>"$work/err" &
pid=$!

# Wine names each top-level X window after its Windows caption. Looked for every 0.1 s
# for at most 60 s (a Wine start on a busy machine takes seconds).
id=
for _ in $(seq 600); do
  id=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$caption" | awk '{print $1; exit}')
  [ -n "$id" ] && break
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    fail "the window program exited $? before its window showed; stderr: $(head -c 800 "$work/err")"
  fi
  sleep 0.1
done
# A message box in its place (Qt reports a missing platform plugin in one) is named.
[ -n "$id" ] || fail "no window named \"$caption...\" within 60 s; windows shown: \
$(xwininfo -root -tree | grep -o '^ *0x[0-9a-f]* "[^"]*"' | sed 's/^ *0x[0-9a-f]* //' | sort -u | tr '\n' ' ')"

# A window that showed but painted nothing is one flat colour: the picture must hold the
# window's controls and text. The window paints once its event loop runs; the picture
# is taken again until it does, for at most 20 s.
colours=0
for _ in $(seq 200); do
  import -window "$id" "$picture" 2>"$work/import" || fail "no picture of window $id: $(cat "$work/import")"
  colours=$(identify -format '%k' "$picture")
  [ "$colours" -ge 16 ] && break
  sleep 0.1
done
[ "$colours" -ge 16 ] || fail "the window shows $colours colours only (nothing painted?): $picture"
kill -0 "$pid" 2>/dev/null || fail "the window program ended while it was shown"
echo "window \"$caption...\" ($id) shown and painted, $colours colours: $picture"
