#!/usr/bin/env bash
# Builds and runs every test: unit tests, editor tests and the desktop program under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
ctest --test-dir build --output-on-failure --timeout 600 "$@"
