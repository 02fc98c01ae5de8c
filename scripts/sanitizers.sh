#!/usr/bin/env bash
# CI's two sanitizer stages (scripts/ci_stage.sh sanitizers, then threads): the tests labelled
# sanitizers under AddressSanitizer and UndefinedBehaviorSanitizer (LeakSanitizer included), then
# the concurrency tests under ThreadSanitizer. Any report fails the run. tests/stages.cmake says
# which tests carry the labels.
# Usage: scripts/sanitizers.sh [asan-build-dir] [tsan-build-dir]
set -euo pipefail
here=$(dirname "$0")
"$here/ci_stage.sh" sanitizers ${1:+"$1"}
"$here/ci_stage.sh" threads ${2:+"$2"}
