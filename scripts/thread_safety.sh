#!/usr/bin/env bash
# Checks the lock annotations: builds every target with clang, whose -Wthread-safety proves that
# every annotated member is touched only with its lock held; with warnings as errors any slip
# fails the build. The same build holds the fuzz targets (scripts/fuzz.sh). CI's clang stage
# (scripts/ci_stage.sh clang).
# Usage: scripts/thread_safety.sh [build-dir]   (default: build-clang)
set -euo pipefail
exec "$(dirname "$0")/ci_stage.sh" clang "$@"
