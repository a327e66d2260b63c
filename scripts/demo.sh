#!/usr/bin/env bash
# Installs what the command-line tool needs (no Qt, no test libraries), builds it, and
# updates the firmware of the embedded simulated chip with the project's sample firmware,
# showing the status texts and the progress. Without Qt the configure step leaves the
# window out.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh cli
cmake --preset default
cmake --build --preset default --target quorvel-isp sample_firmware
build/default/cli/quorvel-isp --sim auto build/default/samples/sample-firmware.hex
