#!/bin/sh
# The build's commit lookup (WriteBuildVersion.cmake): the commit of a checkout, a new one
# after the next commit (never the one of an earlier build), "-dirty" for uncommitted
# changes, and none for sources outside a checkout, even when they were unpacked inside
# some other repository.
# Usage: commit_lookup_test.sh CMAKE GIT WriteBuildVersion.cmake WORKDIR
set -eu
cmake=$1 git=$2 script=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Writes the header for sources in $1 and prints the commit it holds.
lookup() {
    "$cmake" -D SOURCE_DIR="$1" -D OUTPUT="$work/header.h" -D VERSION=9.8.7 \
             -D GIT_EXECUTABLE="$git" -P "$script"
    grep -q '#define QUORVEL_VERSION "9.8.7"' "$work/header.h" || fail "no version in header"
    sed -n 's/#define QUORVEL_COMMIT "\(.*\)"/\1/p' "$work/header.h"
}

repo=$work/checkout
mkdir -p "$repo"
g() { "$git" -C "$repo" -c user.name=t -c user.email=t@t "$@"; }
g init -q
echo one > "$repo/file"
g add file
g commit -q -m one
first=$(g rev-parse --short=12 HEAD)
[ "$(lookup "$repo")" = "$first" ] || fail "commit of the checkout: want $first"

# The header of the earlier build is replaced after a new commit.
echo two > "$repo/file"
[ "$(lookup "$repo")" = "$first-dirty" ] || fail "uncommitted change not marked dirty"
g commit -q -am two
second=$(g rev-parse --short=12 HEAD)
[ "$(lookup "$repo")" = "$second" ] || fail "stale commit after a new one: want $second"

# An unchanged result leaves the header's time alone, so nothing is rebuilt.

touch -d '2001-01-01' "$work/header.h"
lookup "$repo" > /dev/null
[ "$(stat -c %Y "$work/header.h")" = "$(date -d 2001-01-01 +%s)" ] || fail "header rewritten unchanged"

# Sources from a tarball: alone, and unpacked inside another checkout.
mkdir -p "$work/unpacked" "$repo/sub/unpacked"
[ -z "$(lookup "$work/unpacked")" ] || fail "commit for sources outside a checkout"
[ -z "$(lookup "$repo/sub/unpacked")" ] || fail "the enclosing repository's commit was taken"

# No git at all.
"$cmake" -D SOURCE_DIR="$repo" -D OUTPUT="$work/header.h" -D VERSION=9.8.7 -D GIT_EXECUTABLE= \
         -P "$script"
grep -q '#define QUORVEL_COMMIT ""' "$work/header.h" || fail "commit without git"
echo ok
