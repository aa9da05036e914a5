#!/usr/bin/env bash
# Runs every command of the README's "Getting started" the way a newcomer types it, and
# checks what the README says each does. Each runs with a scratch home and no display,
# against this build tree (it stands in for the release build, so nothing is built twice).
# `make test` is the one command left to CI (.ci/run runs it).
# Usage: getting_started_check.sh SOURCE_DIR BUILD_DIR
set -u
src=${1:?source dir}
build=${2:?build dir}
readme=$src/README.md
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

section=$(awk '/^## Getting started/ { on = 1; next } /^## / { on = 0 } on' "$readme")
[ -n "$section" ] || { echo "README has no section 'Getting started'"; exit 1; }
# Commands: the lines of indented blocks, and `make ...` in backticks.
commands=$( {
  grep -E '^    [^ ]' <<< "$section" | sed -E 's/^ +//; s/ +#.*$//'
  grep -oE '`make [^`]*`' <<< "$section" | tr -d '`'
} | sort -u)

scratch=$(mktemp -d "$build/getting-started.XXXXXX")
# The llama.cpp build this build tree's tests run: `make runtime` in the scratch home finds it
# in the cache and installs it from there instead of building it again.
runtime_cache=$(dirname "$(cat "$build/llama-runtime-dir.txt")")
pid=
cleanup() {
  [ -n "$pid" ] && kill -TERM -- "-$pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# Starts `make ARGS` from the source tree in a session of its own (pid = its id).
start_make() {
  out=$scratch/out-$1.txt
  (cd "$src" && exec setsid env -u DISPLAY -u WAYLAND_DISPLAY -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
    -u TAVREL_API_URL -u LLAMA_CPP_SOURCE -u XDG_CACHE_HOME HOME="$scratch/home" TAVREL_RUNTIME_CACHE="$runtime_cache" \
    make "$@" BUILD="$build" RELEASE_BUILD="$build" JOBS=2) \
    > "$out" 2>&1 < /dev/null &
  pid=$!
}
told() { grep -qF -- "$1" "$out"; }
wait_for() { # TEXT [SECONDS]
  for _ in $(seq $((${2:-120} * 10))); do
    told "$1" && return 0
    kill -0 "$pid" 2>/dev/null || { told "$1"; return; }
    sleep 0.1
  done
  return 1
}
# The program the make of this session runs: ended as closing its window ends it.
stop_program() {
  local program
  program=$(pgrep -s "$pid" -x tavrel-manager | head -n 1)
  [ -n "$program" ] && kill -TERM "$program"
}
finish() { # the make's exit status, within a minute
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && { kill -KILL -- "-$pid"; wait "$pid"; pid=; return 124; }
  local status=0
  wait "$pid" || status=$?
  pid=
  return "$status"
}
show() { echo "--- output of make $1:"; cat "$out"; }

# The program's own lookup, in the scratch home: true when it finds a llama-server.
runtime_found() { HOME="$scratch/home" "$build/tavrel-manager" --find-runtime > /dev/null 2>&1; }

check_run() {
  local before=$failures
  # As on a machine that has no runtime yet: make run must build (here: install) it first.
  rm -rf "$scratch/home/.tavrel/runtimes/llama.cpp"
  start_make run
  wait_for "Manager API: " || fail "make run: no line about the Manager API"
  runtime_found || fail "make run: the program still finds no llama-server"
  told "Log file: $scratch/home/.tavrel/logs/tavrel.log" || fail "make run: no line naming the log"
  [ -f "$scratch/home/.tavrel/tavrel.db" ] || fail "make run: no data in ~/.tavrel"
  stop_program
  finish || fail "make run ended with status $?"
  [ "$failures" -eq "$before" ] || show run
}

check_demo() {
  local before=$failures port
  start_make demo
  wait_for "Manager API: " || fail "make demo: the program did not start"
  told "LOCAL STAND-IN" || fail "make demo: the terminal does not say the cloud service is a stand-in"
  port=$(grep -oE 'on http://127\.0\.0\.1:[0-9]+' "$out" | head -n 1 | grep -oE '[0-9]+$')
  [ -n "$port" ] || fail "make demo: no address of the stand-in"
  [ -n "$port" ] && ! curl -fsS "http://127.0.0.1:$port/v1/models/registry" | grep -q '"id":"tiny-random-test"' \
    && fail "make demo: the stand-in's catalogue has no tiny model"
  [ -f "$build/demo-home/.tavrel/tavrel.db" ] || fail "make demo: no data in the demo's own folder"
  [ -e "$scratch/home/.tavrel/tavrel.db" ] && fail "make demo: the program's data went to ~/.tavrel"
  stop_program
  finish || fail "make demo ended with status $?"
  [ -n "$port" ] && curl -fsS -m 5 "http://127.0.0.1:$port/health" > /dev/null 2>&1 \
    && fail "make demo: the stand-in outlived the demo"
  [ "$failures" -eq "$before" ] || show demo
}

check_runtime() {
  local before=$failures
  start_make runtime
  finish || fail "make runtime ended with status $?"
  [ -x "$scratch/home/.tavrel/runtimes/llama.cpp/llama-server" ] \
    || fail "make runtime: no ~/.tavrel/runtimes/llama.cpp/llama-server"
  runtime_found || fail "make runtime: the program finds no llama-server"
  [ "$failures" -eq "$before" ] || show runtime
}

check_install() {
  local before=$failures
  start_make install
  finish || fail "make install ended with status $?"
  for file in bin/tavrel-manager lib/tavrel-manager/tavrel-shell.so share/applications/tavrel-manager.desktop; do
    [ -e "$scratch/home/.local/$file" ] || fail "make install: no ~/.local/$file"
  done
  [ "$failures" -eq "$before" ] || show install
}

while read -r command; do
  [ -n "$command" ] || continue
  case $command in
  "make run") check_run ;;
  "make demo") check_demo ;;
  "make install") check_install ;;
  "make runtime") check_runtime ;;
  "make test") grep -qx "make test" "$src/.ci/run" || fail "CI does not run 'make test'" ;;
  *) fail "Getting started shows '$command', which no test runs" ;;
  esac
done <<< "$commands"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s) in the README's Getting started"
  exit 1
fi
echo "every command of Getting started ran as the README says"
