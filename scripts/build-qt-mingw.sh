#!/usr/bin/env bash
# Builds Qt's base module for 64-bit Windows with MinGW-w64, from Debian's own Qt source
# (the qt6-base source package of the installed qt6-base-dev, so the Windows build and the
# Linux build use the same Qt), into PREFIX: Core, Gui, Widgets, Test, the windows,
# offscreen and minimal platform plugins, the windows styles and the image formats.
# The window's cross-build uses it with -DQUORVEL_QT_PREFIX=PREFIX.
#   scripts/build-qt-mingw.sh PREFIX [--configure-only]
# About 1,100 build steps, some 40 to 60 minutes on two cores. The work folder is
# PREFIX.work (the source, about 500 MB, and the build); it is removed once PREFIX is
# installed. A PREFIX already built by this script is left as it is.
# Debian's source is fetched with apt-get from a deb-src list of its own (the machine's
# lists stay as they are); nothing is downloaded from anywhere else.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 PREFIX [--configure-only]" >&2; exit 2; }
prefix=$(realpath -m "$1")
configure_only=${2:-}
work=$prefix.work
stamp=$prefix/.quorvel-qt-build

"$root/scripts/install-deps.sh" cli window windows
version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
if [ "$(cat "$stamp" 2>/dev/null)" = "qt6-base $version" ]; then
  echo "build-qt-mingw: $prefix already holds qt6-base $version"
  exit 0
fi

# 1. Debian's source package, the version of the host tools (moc, uic, rcc).
apt_dir=$work/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$work/source"
echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt_dir/sources.list.d/bookworm-src.list"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list.d/bookworm-src.list"
             -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
             -o "Dir::State::Lists=$apt_dir/lists")
echo "build-qt-mingw: fetching Debian's source of qt6-base $version"
apt-get "${apt_options[@]}" -q update
(cd "$work/source" && apt-get "${apt_options[@]}" -q source --download-only "qt6-base=$version")
dsc=$(ls "$work"/source/qt6-base_*.dsc)
source_dir=$work/source/qtbase
rm -rf "$source_dir"
dpkg-source -x "$dsc" "$source_dir" >/dev/null

# 2. Debian's source has no src/3rdparty/wintab (legacy pen tablets), which the windows
#    platform plugin and the direct2d plugin include: the plugin is built without it, and
#    with OpenGL off it must not take its dynamic-OpenGL path.
patch -d "$source_dir" -p1 --forward <"$root/scripts/qt-mingw/qtbase-without-wintab.patch"

# 3. Configure: shared libraries (the installer carries the DLLs), the host tools of
#    qt6-base-dev-tools, and nothing the window does not use.
build_dir=$work/build
rm -rf "$build_dir"
features=()
for feature in sql network opengl dbus printsupport concurrent xml vulkan system_zlib; do
  features+=("-DFEATURE_$feature=OFF")
done
cmake -S "$source_dir" -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  "${features[@]}"
if [ "$configure_only" = --configure-only ]; then
  echo "build-qt-mingw: configured in $build_dir"
  exit 0
fi

# 4. Build and install.
cmake --build "$build_dir" --parallel 2
rm -rf "$prefix"
cmake --install "$build_dir"
echo "qt6-base $version" >"$stamp"
rm -rf "$work"
echo "build-qt-mingw: Qt $version for MinGW-w64 installed in $prefix"
