#!/usr/bin/env bash
# Fails when a C++ file differs from .clang-format. With no arguments it checks every tracked
# .cpp/.hpp/.h file; `--fix` rewrites them instead. Needs clang-format (Debian: clang-format).
# Usage: tools/checks/format.sh [--fix] [file ...]
set -euo pipefail
cd "$(dirname "$0")/../.."
fix=0
if [ "${1:-}" = "--fix" ]; then
    fix=1
    shift
fi
command -v clang-format >/dev/null || { echo "format: clang-format is not installed" >&2; exit 2; }
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
    mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h')
fi
if [ "$fix" -eq 1 ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
bad=()
for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -ne 0 ]; then
    printf 'format: differs from .clang-format: %s\n' "${bad[@]}" >&2
    echo "format: ${#bad[@]} file(s); run tools/checks/format.sh --fix" >&2
    exit 1
fi
echo "format: every file matches .clang-format"
