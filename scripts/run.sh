#!/usr/bin/env bash
# Builds Dravelo and starts it. When no port is configured for Com1 (settings store section [Ports] or
# DRAVELO_COM1), Com1 is the built-in simulated line, and a demo device table of four devices is put beside
# the executable when it has none, so the program works at once without hardware.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
build="${BUILD_DIR:-$root/build}"
exe="$build/src/app/dravelo"

conf="${XDG_CONFIG_HOME:-$HOME/.config}/Dravelo/Dravelo.conf"
if [ -z "${DRAVELO_COM1:-}" ] && ! { [ -f "$conf" ] && grep -q '^Com1=' "$conf"; }; then
    export DRAVELO_COM1=sim
    setup="$(dirname "$exe")/setup.dat"
    if [ ! -f "$setup" ]; then
        printf '%s\r\n' \
            '"1","A","Air line",100,3,0,0,1,10,1000,0,0,1,5,5,0' \
            '"2","B","Nitrogen",50,5,1,0,0,10,100,0,0,0,1,1,0' \
            '"3","C","Argon",20,2,0,1,0,10,100,0,0,0,1,1,0' \
            '"4","D","Oxygen",10,4,1,0,0,10,100,0,0,0,1,1,0' > "$setup"
        echo "Dravelo: demo device table written to $setup"
    fi
    echo "Dravelo: Com1 is the simulated line (set [Ports] Com1 in $conf or DRAVELO_COM1 to use a real port)"
fi
exec "$exe" "$@"
