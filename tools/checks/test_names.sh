#!/usr/bin/env bash
# Fails on a C++ test file under tests/ named other than <what>_test.cpp (the test programs'
# globs pick files by that name, so a test_<what>.cpp would silently not be built).
# Usage: tools/checks/test_names.sh [repository root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"
bad=$(find tests -name 'test_*.cpp' | sort)
if [ -n "$bad" ]; then
  echo "test_names: name these <what>_test.cpp:" >&2
  echo "$bad" >&2
  exit 1
fi
echo "test_names: every test file is named <what>_test.cpp"
