#!/bin/sh
# `make bench`: runs every benchmark of BUILD (a build with the tests and the benchmarks, and
# the real llama-server of `make runtime-cache`), one after the other, and ends with each
# figure beside its reference and their ratio, as the benchmarks printed them.
#   bench/run_all.sh BUILD
# BENCH_ONLY="api model chat startup memory window browser" picks some of them.
set -u
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
log=$build/bench/figures.txt
: > "$log"
only=${BENCH_ONLY:-api model chat startup memory window browser}
failed=""

wanted() { case " $only " in *" $1 "*) return 0;; esac; return 1; }

# One benchmark: its output shown and kept; a failure is named at the end.
run() {
  name=$1; shift
  echo "== $name: $*"
  status_file=$build/bench/status
  { (cd "$build" && "$@"); echo $? > "$status_file"; } 2>&1 | tee -a "$log"
  [ "$(cat "$status_file")" = 0 ] || failed="$failed $name"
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
  [ -x "$build/bench/bench_window_long_conversation" ] && run "window, long conversation" \
    "$build/bench/bench_window_long_conversation"
  run "window memory" python3 "$source_dir/bench/window_pss.py" --build "$build"
fi
if wanted browser; then
  run "browser, chat streaming" node "$source_dir/bench/chat_streaming.mjs"
  run "browser, long conversation" node "$source_dir/bench/long_conversation.mjs"
fi

echo
echo "== Figures beside their references"
grep '^figure: ' "$log" | sed 's/^figure: //'
if [ -n "$failed" ]; then
  echo "Failed:$failed"
  exit 1
fi
