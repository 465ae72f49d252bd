#!/usr/bin/env bash
# Installs what is missing, builds animefx and starts it. Arguments are passed
# on, so `scripts/run.sh render in.png -o out.png` renders headless.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/build.sh release >/dev/null
exec build/window/animefx "$@"
