#!/bin/sh
# `make bench`: runs every benchmark of BUILD (a build with the tests and the benchmarks, and
# the real llama-server of `make runtime-cache`), one after the other, and ends with each
# figure beside its reference and their ratio, as the benchmarks printed them.
#   bench/run_all.sh BUILD
# BENCH_ONLY="api model chat startup memory window browser" picks some of them.
set -u
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build/bench"
log=$build/bench/figures.txt
summary=$build/bench/summary.txt
: > "$log"
: > "$summary"
only=${BENCH_ONLY:-api model chat startup memory window browser}
failed=""
# The browser benchmarks find the build's programs through this.
export TAVREL_BUILD_DIR="$build"

wanted() { case " $only " in *" $1 "*) return 0;; esac; return 1; }

# One benchmark: its output shown and kept; its figure lines (or, from a benchmark that
# prints none, its lines with a ratio or a goal) go to the summary; a failure is named there.
run() {
  name=$1; shift
  echo "== $name: $*"
  out=$build/bench/last-output.txt
  status_file=$build/bench/status
  { (cd "$build" && "$@"); echo $? > "$status_file"; } 2>&1 | tee "$out"
  cat "$out" >> "$log"
  if grep -q '^figure: ' "$out"; then
    grep '^figure: ' "$out" | sed 's/^figure: //' >> "$summary"
  elif grep -Eq ' x[0-9]+\.[0-9]+|goal' "$out"; then
    grep -E ' x[0-9]+\.[0-9]+|goal' "$out" | sed "s/^ */$name: /" >> "$summary"
  else
    echo "$name: no figure line (its output is above)" >> "$summary"
  fi
  if [ "$(cat "$status_file")" != 0 ]; then
    failed="$failed; $name"
    echo "$name: FAILED (status $(cat "$status_file"))" >> "$summary"
  fi
}

# A benchmark that this build does not have (the window's need Xvfb and the window module).
run_built() {
  name=$1; program=$2
  if [ -x "$build/bench/$program" ]; then
    run "$name" "$build/bench/$program"
  else
    echo "== $name: not built"
    echo "$name: not built in $build" >> "$summary"
  fi
}

tiny_model=$build/tiny-models/random-1.gguf
if [ ! -f "$tiny_model" ]; then
  mkdir -p "$build/tiny-models"
  "$build/tavrel-tiny-model" "$tiny_model.tmp" 1 && mv -f "$tiny_model.tmp" "$tiny_model"
fi

wanted api && run "Manager API" "$build/bench/bench_api_server"
wanted model && run "model install" "$build/bench/bench_model_install"
wanted chat && run "chat stream" "$build/bench/bench_chat_stream"
if wanted startup; then
  run "start-up, stand-in" python3 "$source_dir/bench/startup_time.py" --build "$build" \
    --server "$build/fakes/fake_llama_server"
  run "start-up, llama-server" python3 "$source_dir/bench/startup_time.py" --build "$build" \
    --server "$build/llama-server-one-thread" --model "$tiny_model"
fi
wanted memory && run "headless memory" python3 "$source_dir/bench/headless_memory.py" --build "$build"
if wanted window; then
  run_built "window, long conversation" bench_window_long_conversation
  run_built "window, first token" bench_window_first_token
  run "window memory" python3 "$source_dir/bench/window_pss.py" --build "$build"
fi
if wanted browser; then
  run "browser, chat streaming" node "$source_dir/bench/chat_streaming.mjs"
  run "browser, long conversation" node "$source_dir/bench/long_conversation.mjs"
  run "browser, first token" node "$source_dir/bench/first_token.mjs"
fi

echo
echo "== Figures beside their references"
cat "$summary"
if [ -n "$failed" ]; then
  echo "Failed:${failed#;}"
  exit 1
fi
