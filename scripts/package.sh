#!/usr/bin/env bash
# Builds the Debian package into dist/ (CPack over the build folder the README's commands use) and runs
# lintian on it, when lintian is installed. Prints the package's path on its last line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
build="${BUILD_DIR:-$root/build}"
rm -f "$root"/dist/dravelo_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$root"/dist/dravelo_*.deb)
if command -v lintian >/dev/null; then
    # Tags that remain are listed, with their reasons, in the README's "Installing".
    lintian --info --display-info "$deb" || true
fi
echo "$deb"
