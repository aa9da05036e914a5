#!/usr/bin/env bash
# Builds llama.cpp's llama-server (CPU back end only) from the pinned source of llama-cpp.lock,
# once, into a cache outside the clone, and installs it where the program looks for it.
#
#   llama-runtime.sh dir       print the cache folder of the pinned build (bin/, share/)
#   llama-runtime.sh build     build into that folder unless it holds a finished build
#   llama-runtime.sh install   build, then install bin/llama-server as
#                              ~/.tavrel/runtimes/llama.cpp/llama-server
#
# LLAMA_CPP_SOURCE=DIR builds from a local llama.cpp checkout instead of the pinned one (an
# incremental build in a cache folder of that checkout's own). TAVREL_RUNTIME_CACHE moves the
# cache (default: $XDG_CACHE_HOME/tavrel/llama.cpp, else ~/.cache/tavrel/llama.cpp).
# JOBS sets the build's parallel jobs (default: the processors this process may use).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lock=$here/llama-cpp.lock

say() { printf 'llama.cpp runtime: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

lock_value() {
    local value
    value=$(sed -n "s/^$1=//p" "$lock")
    [ -n "$value" ] || die "$lock has no '$1'"
    printf '%s' "$value"
}

# What the build is made of and for: its options, its targets and the processor's features
# (the build is tuned to the machine it runs on). A change to any of them builds anew.
cmake_options=(
    -G Ninja
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=OFF
    -DGGML_NATIVE=ON
    -DGGML_OPENMP=OFF
    -DLLAMA_BUILD_TESTS=OFF
    -DLLAMA_BUILD_APP=OFF
    -DLLAMA_BUILD_UI=OFF
    -DLLAMA_USE_PREBUILT_UI=OFF
    -DLLAMA_OPENSSL=OFF
)
targets=(llama-server llama-convert-llama2c-to-ggml)

home_dir() {
    case ${HOME:-} in
    /*) printf '%s' "$HOME" ;;
    *) getent passwd "$(id -u)" | cut -d: -f6 ;;
    esac
}

cache_root() {
    if [ -n "${TAVREL_RUNTIME_CACHE:-}" ]; then
        printf '%s' "$TAVREL_RUNTIME_CACHE"
    elif [ -n "${XDG_CACHE_HOME:-}" ] && [ "${XDG_CACHE_HOME#/}" != "$XDG_CACHE_HOME" ]; then
        printf '%s/tavrel/llama.cpp' "$XDG_CACHE_HOME"
    else
        printf '%s/.cache/tavrel/llama.cpp' "$(home_dir)"
    fi
}

machine_key() {
    {
        uname -m
        grep -m1 -E '^(flags|Features)' /proc/cpuinfo 2>/dev/null || true
        printf '%s\n' "${cmake_options[@]}" "${targets[@]}"
    } | sha256sum | cut -c1-12
}

build_dir_path() {
    if [ -n "${LLAMA_CPP_SOURCE:-}" ]; then
        local source
        source=$(cd "$LLAMA_CPP_SOURCE" 2>/dev/null && pwd) || die "LLAMA_CPP_SOURCE: no folder $LLAMA_CPP_SOURCE"
        printf '%s/local-%s-%s' "$(cache_root)" "$(printf '%s' "$source" | sha256sum | cut -c1-12)" "$(machine_key)"
    else
        printf '%s/%s-%s-%s' "$(cache_root)" "$(lock_value version)" "$(lock_value commit | cut -c1-12)" "$(machine_key)"
    fi
}

jobs() {
    if [ -n "${JOBS:-}" ]; then printf '%s' "$JOBS"; else nproc; fi
}

# The package's tarball, checked against the pinned integrity, gives up its git bundle; the
# bundle's commit must be the pinned one.
fetch_pinned_source() {
    local out=$1 work=$2
    local package version integrity bundle commit
    package=$(lock_value package)
    version=$(lock_value version)
    integrity=$(lock_value integrity)
    bundle=$(lock_value bundle)
    commit=$(lock_value commit)
    command -v npm >/dev/null || die "npm is needed to fetch $package@$version (make deps installs it)"
    say "fetching $package@$version from the npm registry"
    local tarball
    tarball=$(cd "$work" && npm pack "$package@$version" --silent --no-fund --no-audit | tail -n 1)
    [ -f "$work/$tarball" ] || die "npm pack gave no tarball for $package@$version"
    local actual
    actual="sha512-$(sha512sum "$work/$tarball" | cut -d' ' -f1 | hex_to_base64)"
    [ "$actual" = "$integrity" ] || die "$tarball: integrity $actual is not the pinned $integrity"
    tar -xzf "$work/$tarball" -C "$work" "package/$bundle"
    say "unpacking llama.cpp $commit from $bundle"
    git -c advice.detachedHead=false clone --quiet --no-checkout "$work/package/$bundle" "$out"
    git -C "$out" -c advice.detachedHead=false checkout --quiet "$commit" \
        || die "the bundle holds no commit $commit"
    rm -rf "$work/package" "$work/$tarball"
}

# Hexadecimal on standard input to base64, without tools beyond coreutils.
hex_to_base64() {
    local hex
    hex=$(cat)
    printf '%b' "$(printf '%s' "$hex" | sed 's/../\\x&/g')" | base64 -w0
}

build_into() {
    local dir=$1 source=$2
    local build=$dir/build
    say "configuring (CPU back end; $(jobs) jobs)"
    cmake -S "$source" -B "$build" "${cmake_options[@]}" >"$dir/configure.log" 2>&1 \
        || { tail -n 30 "$dir/configure.log" >&2; die "configuring failed (log: $dir/configure.log)"; }
    say "building ${targets[*]} (a few minutes on a fresh machine; [done/all] below)"
    cmake --build "$build" -j "$(jobs)" --target "${targets[@]}"
    mkdir -p "$dir/bin" "$dir/share"
    for target in "${targets[@]}"; do
        install -m 0755 "$build/bin/$target" "$dir/bin/$target.tmp"
        mv -f "$dir/bin/$target.tmp" "$dir/bin/$target"
    done
    # The vocabulary that the tests' generated models take their tokens from.
    install -m 0644 "$source/models/ggml-vocab-llama-spm.gguf" "$dir/share/ggml-vocab-llama-spm.gguf"
}

build() {
    local dir
    dir=$(build_dir_path)
    mkdir -p "$dir"
    exec 9>"$dir/.lock"
    flock 9
    if [ -z "${LLAMA_CPP_SOURCE:-}" ] && [ -f "$dir/done" ]; then
        say "up to date: $dir/bin/llama-server"
        return
    fi
    if [ -n "${LLAMA_CPP_SOURCE:-}" ]; then
        say "building from the local checkout $LLAMA_CPP_SOURCE"
        build_into "$dir" "$(cd "$LLAMA_CPP_SOURCE" && pwd)"
    else
        local work
        work=$(mktemp -d "$dir/fetch.XXXXXX")
        rm -rf "$dir/src"
        fetch_pinned_source "$dir/src" "$work"
        rmdir "$work"
        build_into "$dir" "$dir/src"
        # Only what is used is kept: the programs and the vocabulary.
        rm -rf "$dir/build" "$dir/src"
        lock_value commit >"$dir/done"
    fi
    say "built: $dir/bin/llama-server"
}

install_runtime() {
    build
    local home target
    home=$(home_dir)
    [ -n "$home" ] || die "no home folder to install into"
    target=$home/.tavrel/runtimes/llama.cpp
    mkdir -p "$target"
    install -m 0755 "$(build_dir_path)/bin/llama-server" "$target/llama-server.tmp"
    mv -f "$target/llama-server.tmp" "$target/llama-server"
    say "installed: $target/llama-server"
}

case ${1:-} in
dir) build_dir_path; echo ;;
build) build ;;
install) install_runtime ;;
*) die "usage: $0 dir|build|install" ;;
esac
