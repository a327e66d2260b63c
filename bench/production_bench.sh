#!/usr/bin/env bash
# A production station on simulated lines at the protocol floor: every control request
# costs 125 µs on the virtual clock, the flash keeps its datasheet busy times, the image is
# 256 KB, and each board gets a serial in its EEPROM and a line in the run log.
#   bench/production_bench.sh BUILD_DIR [BOARDS]
#
# Figures: the Auto run of a device (its duration_ms in the log, virtual time), the cycle
# from one attach to the next (the summary's median, virtual time), the tool's own time
# beyond the Auto run (cycle - run, plus the host CPU time per device: log line, SHA-256,
# detection), and devices per hour for one port and for eight ports (each port its own
# process, so eight ports run side by side; the host CPU they need is shared by this
# machine's cores).
set -euo pipefail
build=${1:?usage: production_bench.sh BUILD_DIR [BOARDS]}
boards=${2:-10}
tool=$build/cli/quorvel-isp
image=$build/samples/sample-firmware-256k.bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)

station() {  # ports: runs the line and prints "cpu_seconds"
    local ports=$1
    local args=(--sim-state "$work/line$ports" --sim-line "$boards" --sim-clock virtual
                --sim-latency-us 125 --json)
    local all=()
    if ((ports > 1)); then args+=(--sim-count "$ports"); all=(--all); fi
    local start end
    /usr/bin/time -f "%U %S" -o "$work/time$ports" \
        "$tool" "${args[@]}" auto "$image" --wait "${all[@]}" --log "$work/runs$ports.jsonl" \
        --serial-start QVUA000001 >"$work/out$ports" 2>"$work/err$ports" \
        || { cat "$work/err$ports" >&2; return 1; }
    awk '{ printf "%.3f", $1 + $2 }' "$work/time$ports"
}

cpu1=$(station 1)
run_ms=$(python3 -c '
import json, sys, statistics
d = [json.loads(l)["duration_ms"] for l in open(sys.argv[1])]
print(statistics.median(d))' "$work/runs1.jsonl")
cycle_ms=$(python3 -c '
import json, sys
for l in open(sys.argv[1]):
    e = json.loads(l)
    if e.get("type") == "summary": print(e["median_cycle_ms"])' "$work/out1")
python3 - "$boards" "$run_ms" "$cycle_ms" "$cpu1" "$cores" <<'PY'
import sys
boards, run_ms, cycle_ms, cpu, cores = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
cpu_ms = cpu * 1000 / boards
own_ms = cycle_ms - run_ms + cpu_ms
per_device_s = (cycle_ms + cpu_ms) / 1000
one = 3600 / per_device_s
eight = min(8 * one, 3600 * cores / (cpu_ms / 1000))
print(f"boards per port          {boards}")
print(f"Auto run (median)        {run_ms:.0f} ms (virtual)")
print(f"cycle attach to attach   {cycle_ms:.0f} ms (virtual)")
print(f"host CPU per device      {cpu_ms:.0f} ms")
print(f"tool's own time          {own_ms:.0f} ms beyond the Auto run")
print(f"devices per hour, 1 port {one:.0f}")
print(f"devices per hour, 8 ports {eight:.0f} (CPU bound at {3600 * cores / (cpu_ms / 1000):.0f} on {cores} cores)")
PY
# The eight ports for real: every line whole in the shared log, each serial once.
station 8 >/dev/null
python3 - "$work/runs8.jsonl" "$boards" <<'PY'
import json, sys
records = [json.loads(l) for l in open(sys.argv[1])]
serials = [r["serial"] for r in records]
print(f"8 ports: {len(records)} records of {8 * int(sys.argv[2])}, {len(set(serials))} distinct serials, "
      f"{sum(r['ok'] for r in records)} passed")
PY
