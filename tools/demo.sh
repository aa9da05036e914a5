#!/usr/bin/env bash
# `make demo`: the program against a local stand-in of the cloud service (tests/fakes/fake_cloud),
# with its data in a folder of its own, never the user's ~/.tavrel.
#
# Usage: demo.sh BUILD_DIR RUNTIME_DIR DEMO_HOME
#   BUILD_DIR    the build with tavrel-manager, fakes/fake_cloud and tavrel-tiny-model
#   RUNTIME_DIR  the runtime's pinned llama.cpp build (llama-runtime.sh dir): the program runs
#                models with its bin/llama-server, and the tiny model is made with its converter
#   DEMO_HOME    the demo's home: the program keeps its data in DEMO_HOME/.tavrel
#
# The stand-in's catalogue offers the built-in models and the tests' tiny model of random
# weights (DEMO_HOME/tiny-random-test.gguf, made on the first demo), which it serves itself.
# Every demo starts afresh, as the stand-in keeps its accounts in memory only: the demo's
# settings, database and session go, model files in DEMO_HOME/.tavrel/models stay (the
# program registers them again at its start). Stopping the program (closing its window,
# Ctrl-C) stops the stand-in; so does the end of this script, however it ends.
set -euo pipefail

build=${1:?build dir} runtime_dir=${2:?runtime dir} demo_home=${3:?demo home}
program=$build/tavrel-manager
runtime=$runtime_dir/bin/llama-server
marker=$demo_home/.tavrel-demo
data=$demo_home/.tavrel
tiny_model=$demo_home/tiny-random-test.gguf
[ -x "$runtime" ] || { echo "demo: no llama-server at $runtime (make runtime-cache builds it)" >&2; exit 2; }

case $demo_home in
/*) ;;
*) echo "demo: the demo's home must be an absolute path: $demo_home" >&2; exit 2 ;;
esac
if [ -e "$demo_home" ] && [ ! -e "$marker" ] && [ -n "$(ls -A "$demo_home")" ]; then
  echo "demo: $demo_home holds files the demo did not make; not touching it" >&2
  exit 2
fi

# A fresh start: everything of an earlier demo but its model files.
mkdir -p "$demo_home"
touch "$marker"
if [ -d "$data" ]; then
  find "$data" -mindepth 1 -maxdepth 1 ! -name models -exec rm -rf {} +
fi
mkdir -p "$data"
escaped=${runtime//\\/\\\\}
escaped=${escaped//\"/\\\"}
printf '{\n  "runtime": { "binaryPath": "%s" }\n}\n' "$escaped" > "$data/config.json"
if [ ! -f "$tiny_model" ]; then
  echo "Making the tiny test model (random weights) for the demo's catalogue"
  TAVREL_LLAMA_RUNTIME_DIR=$runtime_dir "$build/tavrel-tiny-model" "$tiny_model.tmp"
  mv -f "$tiny_model.tmp" "$tiny_model"
fi

# The stand-in ends with this script even when it is killed (parent-death signal).
coproc CLOUD {
  exec setpriv --pdeathsig TERM -- "$build/fakes/fake_cloud" --builtin-models --print-codes --tiny-model "$tiny_model"
}
cloud_pid=$CLOUD_PID
trap 'kill "$cloud_pid" 2>/dev/null || true; wait "$cloud_pid" 2>/dev/null || true' EXIT
exec {cloud_out}<&"${CLOUD[0]}" # a copy that background commands may read too
read -r -t 30 port <&"$cloud_out" || { echo "demo: the stand-in did not start" >&2; exit 1; }
# What the stand-in says from now on (the verification codes) goes to the terminal.
sed -u 's/^/[stand-in] /' <&"$cloud_out" &

cat <<EOF

  Tavrel Manager demo: the cloud service is a LOCAL STAND-IN (tests/fakes/fake_cloud),
  not the real one, on http://127.0.0.1:$port.
  - Sign up with any e-mail address; each verification code is printed here.
  - Data: $data (not your ~/.tavrel); the next demo starts afresh, keeping model files.
  - The catalogue: the built-in models, downloaded from the model-hosting service, and
    "Tiny test model (random weights)" from the stand-in, which replies with nonsense.
  Closing the window or Ctrl-C ends the demo and the stand-in.

EOF

# The program's home is the demo's; the display's key and the desktop's settings, fonts
# and caches stay where they were.
if [ -n "${HOME:-}" ]; then
  if [ -z "${XAUTHORITY:-}" ] && [ -e "$HOME/.Xauthority" ]; then
    export XAUTHORITY=$HOME/.Xauthority
  fi
  export XDG_CONFIG_HOME=${XDG_CONFIG_HOME:-$HOME/.config} XDG_CACHE_HOME=${XDG_CACHE_HOME:-$HOME/.cache}
  export XDG_DATA_HOME=${XDG_DATA_HOME:-$HOME/.local/share}
fi
args=()
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting headless (Ctrl-C stops it)"
  args=(--headless)
fi
status=0
HOME=$demo_home TAVREL_API_URL=http://127.0.0.1:$port TAVREL_DEMO=1 "$program" "${args[@]}" {cloud_out}<&- || status=$?
exit "$status"
