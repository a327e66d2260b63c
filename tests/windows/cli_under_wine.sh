#!/usr/bin/env bash
# The Windows build of quorvel-isp run under Wine: the real SetupAPI finds no device; the
# simulated chip takes a whole update, with and without a state directory; an update is
# interrupted; a simulated bench of four chips is updated with --all; recorded sessions
# replay.
#   cli_under_wine.sh WINE QUORVEL_ISP_EXE SAMPLE_BASE SCENARIO
set -uo pipefail

wine=$1
isp=$2
sample=$3
scenario=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
# expect_rc CODE ARGS...: runs the tool, keeps stdout/stderr in $work/out, $work/err.
expect_rc() {
  local want=$1; shift
  "$wine" "$isp" "$@" >"$work/out" 2>"$work/err"
  local rc=$?
  # The console under Wine ends lines with CR LF.
  sed -i 's/\r$//' "$work/out" "$work/err"
  [ "$rc" -eq "$want" ] || fail "'$*' exited $rc, expected $want; stdout: $(head -c 600 "$work/out"); stderr: $(head -c 600 "$work/err")"
}
# interrupt_when TEXT COUNT ARGS...: runs the tool and interrupts it (Wine turns the
# SIGINT into the console's Ctrl+C event) once COUNT lines of its stdout hold TEXT; the exit
# code goes to $rc, the output to $work/out and $work/err.
interrupt_when() {
  local text=$1 count=$2 seen=0 line pid
  shift 2
  mkfifo "$work/fifo"
  "$wine" "$isp" "$@" </dev/null >"$work/fifo" 2>"$work/err" &
  pid=$!
  exec 3<"$work/fifo"
  : >"$work/out"
  while [ "$seen" -lt "$count" ] && IFS= read -r line <&3; do
    printf '%s\n' "$line" >>"$work/out"
    case $line in *"$text"*) seen=$((seen + 1)) ;; esac
  done
  kill -INT "$pid"
  cat <&3 >>"$work/out"
  exec 3<&-
  wait "$pid"
  rc=$?
  rm -f "$work/fifo"
  sed -i 's/\r$//' "$work/out" "$work/err"
  [ "$seen" -eq "$count" ] || fail "the run ended before $count lines held '$text': $(tail -n 5 "$work/out")"
}
# chip_value DIR KEY: a line's value in the simulated chip's chip.txt.
chip_value() { sed -n "s/^$2 //p" "$1/chip.txt"; }
expect_safe() {  # the chip in DIR is protected and out of ISP mode
  case $(chip_value "$1" flash-status) in 1c|9c) ;; *) fail "$1 is not protected: $(cat "$1/chip.txt")" ;; esac
  [ "$(chip_value "$1" isp-mode)" != 1 ] || fail "$1 is still in ISP mode"
}
holds_sample() { cmp -s -n "$(stat -c %s "$2")" "$1/flash.bin" "$2"; }
expect_last() {
  [ "$(tail -n 1 "$work/out")" = "$1" ] || fail "last line is not '$1': $(tail -n 3 "$work/out")"
}

case $scenario in
detect)
  expect_rc 1 detect
  expect_last "No device is available"
  ;;
sim-auto)
  for ext in hex bin; do
    expect_rc 0 --sim auto "$sample.$ext"
    expect_last "Verifying Success"
  done
  ;;
sim-state)
  # The state lock and the replacing writes on Windows: the update lasts into the next
  # run, and the read-back file holds the sample.
  state=$work/state
  expect_rc 0 --sim-state "$state" auto "$sample.hex"
  expect_last "Verifying Success"
  expect_rc 0 --sim-state "$state" read-flash "$work/back.bin"
  size=$(stat -c %s "$sample.bin")
  cmp -s -n "$size" "$work/back.bin" "$sample.bin" || fail "the read-back does not start with the sample"
  ;;
interrupt)
  # Ctrl+C during an update: the request in flight ends, the flash is protected, ISP mode
  # is left, and the run says "Stopped" with 128 + SIGINT.
  state=$work/state
  interrupt_when "Start Blanking Check" 1 --sim-state "$state" --sim-latency-us 100 auto "$sample-256k.bin"
  [ "$rc" -eq 130 ] || fail "exited $rc, expected 130; stderr: $(cat "$work/err")"
  expect_last "Stopped"
  grep -qF "quorvel-isp: stopping:" "$work/err" || fail "stderr does not say it is stopping: $(cat "$work/err")"
  expect_safe "$state"
  ! holds_sample "$state" "$sample-256k.bin" || fail "the update ran to its end"
  ;;
all-bench)
  # Four chips, the third of which never reports its flash ready: it alone fails, is named,
  # and is left out of ISP mode; the others are updated and protected.
  bench=$work/bench
  mkdir -p "$bench/3"
  head -c 1048576 /dev/zero | tr '\0' '\377' >"$bench/3/flash.bin"
  echo "fault never-ready" >"$bench/3/chip.txt"
  expect_rc 1 --sim-state "$bench" --sim-count 4 --sim-clock virtual auto "$sample.hex" --all
  for i in 1 2 4; do
    grep -qx "1-$i     ok          0  Verifying Success" "$work/out" || fail "1-$i is not ok: $(cat "$work/out")"
    holds_sample "$bench/$i" "$sample.bin" || fail "chip $i does not hold the sample"
    expect_safe "$bench/$i"
  done
  grep -qx "3 of 4 devices succeeded" "$work/out" || fail "no summary: $(tail -n 6 "$work/out")"
  grep -qF "1 of 4 devices did not succeed:" "$work/err" || fail "stderr: $(cat "$work/err")"
  grep -q '^  .*#1-3#' "$work/err" || fail "the faulty chip is not named: $(cat "$work/err")"
  [ "$(chip_value "$bench/3" isp-mode)" != 1 ] || fail "the faulty chip is left in ISP mode"
  ! holds_sample "$bench/3" "$sample.bin" || fail "the faulty chip holds the sample"
  ;;
all-jobs)
  # One device at a time: each one's lines end before the next one's begin.
  bench=$work/bench
  expect_rc 0 --sim-state "$bench" --sim-count 4 --sim-clock virtual auto "$sample.hex" --all --jobs 1
  order=$(sed -n 's/^\(1-[0-9]\): .*/\1/p' "$work/out" | uniq | tr '\n' ' ')
  [ "$order" = "1-1 1-2 1-3 1-4 " ] || fail "the devices ran interleaved: $order"
  grep -qx "4 of 4 devices succeeded" "$work/out" || fail "no summary: $(tail -n 6 "$work/out")"
  ;;
all-interrupt)
  # Ctrl+C while two of four run: no further device starts and the run ends "Stopped" with
  # 128 + SIGINT. Wine cannot send a console event to another process, so the two running
  # devices each say their stop could not be passed on, and end their update, protected.
  bench=$work/bench
  interrupt_when ": Start Blanking Check" 2 --sim-state "$bench" --sim-count 4 --sim-latency-us 100 \
    auto "$sample-256k.bin" --all --jobs 2
  [ "$rc" -eq 130 ] || fail "exited $rc, expected 130; stderr: $(cat "$work/err")"
  expect_last "Stopped"
  for i in 3 4; do
    grep -q "^1-$i  *not run  *- *$" "$work/out" || fail "1-$i is not shown as not run: $(tail -n 8 "$work/out")"
    ! holds_sample "$bench/$i" "$sample-256k.bin" || fail "chip $i was updated"
  done
  for i in 1 2; do
    grep -qF "1-$i: quorvel-isp: cannot pass the stop on" "$work/err" || fail "1-$i: stderr: $(cat "$work/err")"
    expect_safe "$bench/$i"
  done
  ;;
all-parent-killed)
  # A parent killed while its four children work: they are not ended with it, and each
  # updates its chip to the end, protected and out of ISP mode.
  bench=$work/bench
  mkfifo "$work/fifo"
  "$wine" "$isp" --sim-state "$bench" --sim-count 4 --sim-latency-us 100 auto "$sample-256k.bin" --all \
    </dev/null >"$work/fifo" 2>"$work/err" &
  parent=$!
  exec 3<"$work/fifo"
  begun=0
  while [ "$begun" -lt 4 ] && IFS= read -r line <&3; do
    case $line in *": Start Blanking Check"*) begun=$((begun + 1)) ;; esac
  done
  [ "$begun" -eq 4 ] || fail "not every device began: $(cat "$work/err")"
  # Under Wine a Windows child is a Linux process of its own, named by its command line.
  children=$(pgrep -f -- "quorvel-isp.exe --sim-state $bench --sim-count 4 --sim-device" || true)
  kill -KILL "$parent"
  exec 3<&-
  wait "$parent" 2>/dev/null || true
  [ "$(echo "$children" | wc -w)" -eq 4 ] || fail "expected four children, found: $children"
  # Waits for each child's end (not a child of this shell: through a pidfd, at most
  # 60 s each), without polling.
  perl -e 'for (@ARGV) { my $fd = syscall(434, $_ + 0, 0); next if $fd < 0;
             my $r = ""; vec($r, $fd, 1) = 1; select($r, undef, undef, 60) }' $children
  for i in 1 2 3 4; do
    holds_sample "$bench/$i" "$sample-256k.bin" || fail "chip $i was not updated to the end"
    expect_safe "$bench/$i"
  done
  ;;
replay)
  # Sessions recorded on Linux replayed by the Windows build: the same files, the same
  # outcome; a command that does not fit its recording ends in a divergence.
  recordings=$(cd "$(dirname "$0")/../recordings" && pwd)
  expect_rc 0 --replay "$recordings/chip-id.jsonl" chip-id
  expect_last "0xC2,  0x20,  0x10,  "
  expect_rc 0 --replay "$recordings/read-flash.jsonl" read-flash "$work/flash.bin"
  cmp -s "$work/flash.bin" "$recordings/read-flash.flash.bin" || fail "the replayed read-back differs"
  expect_rc 1 --replay "$recordings/chip-id.jsonl" status
  grep -qF "quorvel-isp: replay diverged at call " "$work/err" || fail "stderr does not name the divergence: $(cat "$work/err")"
  ;;
*)
  fail "unknown scenario $scenario"
  ;;
esac
