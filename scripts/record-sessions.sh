#!/usr/bin/env bash
# Records the sessions of tests/recording/RecordedSessions.h anew into tests/recordings/:
# each command of the tool run on the simulated chip with --record, its outcome (exit
# code, stdout, stderr, files written) beside it. Run it when a change to the requests a
# command sends is intended, review the difference of the recordings, and commit them.
#   scripts/record-sessions.sh
set -euo pipefail
cd "$(dirname "$0")/.."
flock /tmp/quorvel-build.lock cmake --build --preset default --target record_sessions
rm -f tests/recordings/*.jsonl tests/recordings/*.outcome.json
build/default/tests/recording/record_sessions tests/recordings
