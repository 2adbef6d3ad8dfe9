#!/usr/bin/env bash
# Builds and starts the desktop editor on FILE, or on the bundled sample when none is given.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
file="${1:-$root/assets/samples/welcome.pdf}"
file="$(realpath -- "$file")"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" --target corvexpdf
exec "$root/build/host/corvexpdf" "$file"
