#!/usr/bin/env bash
# scripts/check-format.sh over a scratch work tree: passes on a file as clang-format lays it out,
# and fails, naming the file, once a drift is planted in it.
# Usage: check_format_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

git -C "$tree" init -q
cp "$source_dir/.clang-format" "$tree/"
mkdir "$tree/src"
cp "$source_dir/src/db/template_query.cpp" "$tree/src/query.cpp"
clang_format=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format)}
"$clang_format" --style=file -i "$tree/src/query.cpp"

if ! out=$("$source_dir/scripts/check-format.sh" "$tree" 2>&1); then
    echo "FAIL: a file as clang-format lays it out was refused:"; echo "$out"; exit 1
fi

# A drift of the kind a hand edit leaves: a doubled blank inside a line.
sed -i '0,/^namespace linkcaster {$/s//namespace  linkcaster {/' "$tree/src/query.cpp"
grep -q '^namespace  linkcaster {$' "$tree/src/query.cpp"
set +e
out=$("$source_dir/scripts/check-format.sh" "$tree" 2>&1)
status=$?
set -e
if [ $status -ne 1 ] || ! grep -q '^  src/query.cpp$' <<<"$out"; then
    echo "FAIL: a planted drift gave status $status and:"; echo "$out"; exit 1
fi
echo "planted drift found: $out"
