#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test: CI's plain stage
# (scripts/ci_stage.sh plain).
# Usage: scripts/test.sh [build-dir]   (default: build)
set -euo pipefail
exec "$(dirname "$0")/ci_stage.sh" plain "$@"
