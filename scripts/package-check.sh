#!/usr/bin/env bash
# CI: builds the Debian package, installs it with apt-get, runs what it installed (the simulator, a read
# through the command line, the window's and the station's --version, the man pages), then purges it and
# checks that nothing it installed is left. Needs root (or sudo).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
deb=$(bash "$root/scripts/package.sh" | tail -1)
echo "package: $deb"
work=$(mktemp -d)
devsim_pid=""
cleanup() {
    [ -n "$devsim_pid" ] && kill "$devsim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "package check: $*" >&2
    exit 1
}

# An earlier install (a session's own) is out of the way first.
if dpkg-query -W -f='${Status}' dravelo 2>/dev/null | grep -q "install ok installed"; then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq dravelo >/dev/null
fi
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
mapfile -t installed < <(dpkg-query -L dravelo)
files=()
for f in "${installed[@]}"; do
    [ -f "$f" ] && files+=("$f")
done
echo "installed ${#files[@]} files"
[ ${#files[@]} -ge 10 ] || fail "the package installed only ${#files[@]} files"

# The installed programs run.
/usr/bin/dravelo-devsim --link "$work/line" >"$work/devsim.out" 2>"$work/devsim.err" &
devsim_pid=$!
for _ in $(seq 50); do [ -e "$work/line" ] && break; sleep 0.1; done
[ -e "$work/line" ] || fail "the installed dravelo-devsim made no pty"
mkdir -p "$work/config"
reading=$(/usr/bin/dravelo-cli read A --port "$work/line" --settings 9600,n,8,1 --config "$work/config") ||
    fail "dravelo-cli read A failed: $reading"
echo "dravelo-cli read A: $reading"
grep -q '"address":"A"' <<<"$reading" || fail "no reading of A: $reading"
version=$(QT_QPA_PLATFORM=offscreen /usr/bin/dravelo --version)
echo "$version"
[ "$version" = "dravelo $(sed -n 's/^project(Dravelo VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")" ] ||
    fail "dravelo --version said: $version"
/usr/bin/dravelo-station --version | grep -q "1\." || fail "dravelo-station --version"
/usr/bin/dravelo-cli --version | grep -q "1\." || fail "dravelo-cli --version"
for page in dravelo dravelo-station dravelo-cli dravelo-devsim; do
    man -w "$page" >/dev/null || fail "man -w $page found nothing"
done
echo "man pages: $(man -w dravelo)"
kill "$devsim_pid" 2>/dev/null || true
wait "$devsim_pid" 2>/dev/null || true
devsim_pid=""

# Removed without a trace.
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq dravelo >/dev/null
left=()
for f in "${files[@]}" /usr/share/doc/dravelo; do
    [ -e "$f" ] && left+=("$f")
done
[ ${#left[@]} -eq 0 ] || fail "left after purge: ${left[*]}"
if dpkg-query -W -f='${Status}' dravelo 2>/dev/null | grep -q "installed"; then
    fail "dpkg still knows dravelo after purge"
fi
echo "package check passed: installed, ran, purged"
