#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the simulator and the Debian package need,
# when missing.
set -euo pipefail
# chromium is the browser the report's tests read the page with; lld links the programs and tests in a
# third of the default linker's time; clang-format checks the code's layout (scripts/check-format.sh)
# and brings the LLVM library lld needs; mosquitto is the broker the MQTT destination's tests start
# (mosquitto_sub from mosquitto-clients their dashboard), libqpid-proton-cpp12-dev the AMQP 1.0
# client of the CFX destination (and of its tests' receiver).
packages=(g++ cmake ninja-build qt6-base-dev qt6-serialport-dev libudev-dev
          fonts-dejavu-core fonts-liberation2 xvfb xauth
          ser2net libtelnet-dev pkg-config chromium strace util-linux
          postgresql postgresql-client libpq-dev libsimdjson-dev
          dpkg-dev fakeroot file help2man desktop-file-utils appstream lintian man-db
          ccache lld clang-format
          mosquitto mosquitto-clients libmosquitto-dev libqpid-proton-cpp12-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
