#!/usr/bin/env bash
# Every C++ source and header of the project is formatted as .clang-format
# says, and each backend's index and feature checklist name its files as they
# are (tests/format/check_backend_indexes.py).
set -euo pipefail
cd "$(dirname "$0")/../.."
command -v clang-format >/dev/null || { echo "format: clang-format is not installed"; exit 1; }
mapfile -t files < <(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror "${files[@]}"
echo "format: ${#files[@]} files as .clang-format wants them"
/usr/bin/python3 tests/format/check_backend_indexes.py .
