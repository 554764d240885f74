#!/usr/bin/env bash
# Installs the Debian packages Dravelo needs to build, test and run, when they are missing.
# `setup-deps.sh fuzz` adds clang and its runtime libraries (libFuzzer, ASan, UBSan) for scripts/fuzz.sh.
set -euo pipefail

packages=(build-essential cmake qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev libgl-dev xvfb xauth socat)
# The MQTT publisher: its client library and the keychain for the broker password; the broker (started by
# the tests on loopback, at /usr/sbin/mosquitto) and its command line clients (mosquitto_sub, mosquitto_passwd);
# OpenSSL's headers (the client names certificate failures in OpenSSL's words) and its command line (the
# tests make their own test CA).
packages+=(libmosquitto-dev qtkeychain-qt6-dev mosquitto mosquitto-clients libssl-dev openssl)
# The tests write numbers under a German locale (Qt's and the C library's), so de_DE.UTF-8 is generated.
packages+=(locales)
# The command line's benchmark (scripts/bench-cli.sh) runs a minimal pyserial client beside it.
packages+=(python3-serial)
# The Debian package: dpkg-shlibdeps (dpkg-dev) computes its dependencies, lintian checks it, man-db
# finds its man pages.
packages+=(dpkg-dev lintian man-db)
if [ "${1:-}" = "fuzz" ]; then
    # Debian 12: clang 14; libFuzzer (libclang_rt.fuzzer) ships in libclang-rt-14-dev.
    packages+=(clang libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The C library's German locale for the number tests, generated once.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    echo "Generating the locale de_DE.UTF-8"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
