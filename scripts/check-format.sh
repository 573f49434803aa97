#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what clang-format makes of it with the tree's
# .clang-format, and names each such file; `clang-format -i FILE` mends one. Other versions of
# clang-format lay some code out differently, so Debian 12's (14) is the one that judges.
# Usage: scripts/check-format.sh [DIR]    DIR: a git work tree (default: this repository's)
# CLANG_FORMAT names another program to use.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
clang_format=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}
if [ -z "$clang_format" ]; then
    echo "check-format: clang-format is not installed (Debian package clang-format)" >&2
    exit 2
fi

# The tracked files, and any not yet added, that git does not ignore.
mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard -- \
    '*.cpp' '*.h' '*.cc' '*.hpp')
[ ${#files[@]} -gt 0 ] || exit 0
if report=$("$clang_format" --style=file --dry-run --Werror "${files[@]}" 2>&1); then
    exit 0
fi
drifted=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' \
    <<<"$report" | sort -u)
if [ -z "$drifted" ]; then
    echo "$report" >&2  # not a layout fault: say what clang-format said
    exit 2
fi
echo "check-format: $(wc -l <<<"$drifted") file(s) differ from .clang-format ($clang_format):" >&2
sed 's/^/  /' <<<"$drifted" >&2
exit 1
