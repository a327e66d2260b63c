#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB in build/default) and checks it as a user would
# meet it: lintian without errors, the desktop entry and the AppStream data valid, apt
# installs it, the installed command-line tool updates the simulated chip with the
# installed sample, bash completes its subcommands, the window starts from the desktop
# entry's command line (offscreen) and stays up, and a purge leaves none of its files.
# It installs the package on this machine and removes it again (apt-get, through sudo
# when not root).
#   scripts/test-package.sh
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh cli window package
cmake --preset default >/dev/null
cmake --build --preset default
(cd build/default && rm -f quorvel-isp_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$PWD"/build/default/quorvel-isp_*.deb)
echo "test-package: $deb"

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
work=$(mktemp -d)
window=""
installed=""
# A failed check leaves neither the window nor the package behind.
cleanup() {
  if [ -n "$window" ]; then kill "$window" 2>/dev/null || true; fi
  if [ -n "$installed" ]; then
    "${sudo_cmd[@]}" apt-get purge -y -q -o DPkg::Lock::Timeout=300 quorvel-isp >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "test-package: $*" >&2; exit 1; }

# Errors fail the run; warnings are shown (docs/packaging.md says why any are left).
lintian --fail-on error --tag-display-limit 0 "$deb"

# The files as packaged, and every file (not folder) the package installs.
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' >"$work/files"
desktop=$(ls "$work"/root/usr/share/applications/*.desktop)
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
appstreamcli validate --no-net "$work"/root/usr/share/metainfo/*.metainfo.xml \
  || fail "appstreamcli validate failed"
for page in quorvel-isp quorvel-isp-tool; do
  grep -qx "/usr/share/man/man1/$page.1.gz" "$work/files" || fail "no man page for $page"
done

export DEBIAN_FRONTEND=noninteractive
installed=yes
"${sudo_cmd[@]}" apt-get install -y -q -o DPkg::Lock::Timeout=300 "$deb"

[ "$(command -v quorvel-isp)" = /usr/bin/quorvel-isp ] || fail "quorvel-isp is not the installed one"
quorvel-isp --sim auto /usr/share/quorvel-isp/sample-firmware.hex \
  || fail "quorvel-isp --sim auto on the installed sample failed"

# Completion as bash does it on Tab: the word list for the line typed so far.
complete_line() {
  bash -c 'source /usr/share/bash-completion/bash_completion
           source /usr/share/bash-completion/completions/quorvel-isp
           cd "$1"; shift
           COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
           COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
           _quorvel_isp quorvel-isp "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
           printf "%s\n" "${COMPREPLY[@]}"' _ "$@"
}
touch "$work/firmware.hex"
check_completion() {
  local expected=$1; shift
  complete_line "$work" "$@" | grep -qx -- "$expected" \
    || fail "completing '$*' does not offer $expected"
}
check_completion auto quorvel-isp au
check_completion read-flash quorvel-isp --sim re
check_completion --skip quorvel-isp auto --sk
check_completion verify quorvel-isp auto --skip ve
check_completion firmware.hex quorvel-isp --sim-state "$work" auto firm
check_completion raw-read quorvel-isp i2c raw-r
check_completion --count quorvel-isp i2c raw-read --co

# The window from the desktop entry's command line, field codes (%f, %u ...) dropped.
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/com.quorvel.IspTool.desktop)
read -ra command <<<"${exec_line//%[a-zA-Z]/}"
mkdir -p "$work/config"
XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen "${command[@]}" &
window=$!
sleep 3
kill -0 "$window" 2>/dev/null || fail "the window ended at once: '${command[*]}'"
kill "$window"
wait "$window" 2>/dev/null || true
window=""

"${sudo_cmd[@]}" apt-get purge -y -q -o DPkg::Lock::Timeout=300 quorvel-isp
installed=""
if dpkg-query -W -f='${Status}' quorvel-isp 2>/dev/null | grep -q "install ok installed"; then
  fail "quorvel-isp is still installed"
fi
while read -r file; do
  [ ! -e "$file" ] || fail "$file is left after the purge"
done <"$work/files"
echo "test-package: all checks passed"
