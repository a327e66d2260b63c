#!/usr/bin/env bash
# Records the sessions of tests/recording/RecordedSessions.h anew into tests/recordings/:
# each command of the tool run on the simulated chip with --record, its outcome (exit
# code, stdout, stderr, files written) beside it; and an update over libusb on the
# emulated bus (tests/linux, umockdev), kept as libusb-auto. Run it when a change to the
# requests a command sends is intended, review the difference of the recordings, and
# commit them.
#   scripts/record-sessions.sh
set -euo pipefail
cd "$(dirname "$0")/.."
flock /tmp/quorvel-build.lock cmake --build --preset default --target record_sessions linux_usb_tests
rm -f tests/recordings/*.jsonl tests/recordings/*.outcome.json
build/default/tests/recording/record_sessions tests/recordings
QUORVEL_RECORD_INTO="$PWD/tests/recordings" umockdev-wrapper build/default/tests/linux/linux_usb_tests \
  --gtest_filter='LibusbRecording.*' --gtest_brief=1
