#!/usr/bin/env bash
# Builds Dravelo and starts it. Without a configured port, Com1 is the built-in simulated line with a demo
# device table, so the program works without hardware.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
build="${BUILD_DIR:-$root/build}"
exec "$build/src/app/dravelo" "$@"
