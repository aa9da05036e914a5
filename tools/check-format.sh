#!/bin/sh
# Fails when clang-format (with the .clang-format at the repository's root) would change
# any C++ file under src/, tests/, bench/ or tools/. Prints the files it would change.
#   tools/check-format.sh [clang-format program]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
format=${1:-clang-format}
cd "$root"
status=0
for file in $(find src tests bench tools -name '*.cpp' -o -name '*.hpp' -o -name '*.h' | grep -v '/fixture-dist/' | sort); do
    if ! "$format" --style=file --dry-run --Werror "$file" 2>/dev/null; then
        echo "needs formatting: $file"
        status=1
    fi
done
exit $status
