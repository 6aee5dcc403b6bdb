#!/usr/bin/env bash
# Retakes docs/screens/: the tester, the controller and bl4410-gang on Xvfb screens of 1024x768
# and 1920x1080 at QT_SCALE_FACTOR 1, 1.5 and 2, the whole screen as each window first shows on
# it. The same run checks that every control of each window can be brought into sight, and fails
# when one cannot. Needs a build with the tests (BL4410_BUILD_TESTS=ON) and xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${BL4410_BIN:-build/bin}
mkdir -p docs/screens
BL4410_SCREENSHOT_DIR=$PWD/docs/screens QT_QPA_PLATFORM=offscreen "$bin/tst_screensizes"
