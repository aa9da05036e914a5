#!/usr/bin/env bash
# Checks that what the README tells a reader to run or look at exists:
#   make targets, programs under build/, folders and files of the repository,
#   and the data paths under ~/.tavrel (after a headless start in a scratch home,
#   or, for files made on demand, named by the program's sources).
# Usage: readme_check.sh SOURCE_DIR BUILD_DIR
set -u
src=${1:?source dir}
build=${2:?build dir}
readme=$src/README.md
failures=0
fail() { echo "README names $1, which $2"; failures=$((failures + 1)); }

# Every `quoted` token, and every line of an indented block (commands shown to type).
tokens=$(grep -o '`[^`]*`' "$readme" | tr -d '`')
blocks=$(grep -E '^    [^ ]' "$readme" | sed -E 's/^ +//; s/ +#.*$//')

# make targets
while read -r target; do
  [ -n "$target" ] || continue
  grep -qE "^$target:" "$src/Makefile" || fail "'make $target'" "the Makefile has no rule for"
done < <(printf '%s\n%s\n' "$tokens" "$blocks" | grep -oE '^make [a-z][a-z0-9_-]*' | awk '{print $2}' | sort -u)

# programs and files of the build tree
while read -r path; do
  [ -n "$path" ] || continue
  [ -e "$build/${path#build/}" ] || fail "'$path'" "the build did not make"
done < <(printf '%s\n%s\n' "$tokens" "$blocks" | grep -oE '^(\./)?build/[^ ]+' | sed 's#^\./##' | sort -u)

# folders and files of the repository
while read -r path; do
  [ -n "$path" ] || continue
  [ -e "$src/$path" ] || fail "'$path'" "does not exist in the repository"
done < <(printf '%s\n' "$tokens" | grep -oE '^(src|tests|frontend|bench|tools|cmake|\.ci)(/[^ ]*)?$' | sort -u)

# data paths: start the program headless in a scratch home and look
data_paths=$(printf '%s\n' "$tokens" | grep -oE '^~/\.tavrel(/[^ ]*)?$' | sort -u)
if [ -n "$data_paths" ]; then
  home=$(mktemp -d "${TMPDIR:-/tmp}/readme-check.XXXXXX")
  trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$home"' EXIT
  mkdir -p "$home/.tavrel"
  # A port of its own, so the check never takes the default one from a user or a test.
  printf '{"manager":{"apiPort":%d}}\n' $((20000 + RANDOM % 40000)) > "$home/.tavrel/config.json"
  HOME=$home "$build/tavrel-manager" --headless >"$home/out.txt" 2>&1 &
  pid=$!
  for _ in $(seq 600); do
    [ -e "$home/.tavrel/tavrel.db" ] && [ -d "$home/.tavrel/logs" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  while read -r path; do
    [ -n "$path" ] || continue
    rel=${path#\~/.tavrel}; rel=${rel#/}
    [ -e "$home/.tavrel/$rel" ] && continue
    name=$(basename "$rel")
    grep -rqF "\"$name\"" "$src/src" && continue
    fail "'$path'" "a headless start did not make and the program never names"
  done <<< "$data_paths"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures README reference(s) point at nothing"
  exit 1
fi
echo "every README reference exists"
