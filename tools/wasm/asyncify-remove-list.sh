#!/usr/bin/env bash
# Writes the functions that Asyncify need not instrument, comma-separated (binaryen's list file
# for asyncify-removelist): every function of the decoding libraries (libavcodec, libswscale,
# libswresample, dav1d, zlib) and of libavutil. An engine call suspends only in a host read,
# which only libavformat's read road reaches (the entry point, the demuxers, the I/O buffer, the
# engine's read callback); none of these libraries reads the medium or calls back into that road
# (libavutil's callbacks are loggers, allocators and comparators), so none of their functions
# is ever on the stack then, although their indirect calls would make Asyncify instrument them.
#
# Function names must be unique for a list entry to mean one function: a name that is defined
# anywhere else as well (libavformat, the C and C++ libraries, the engine's own objects) stays off
# the list, so the list can only leave functions instrumented, never miss one.
#
#   asyncify-remove-list.sh DEPS_PREFIX OUTPUT ENGINE_OBJECT_DIR
set -euo pipefail
deps="$1"
output="$2"
objects="$3"
sysroot="$(em-config CACHE)/sysroot/lib/wasm32-emscripten"

functions() {  # the functions defined in the archives and objects given
  llvm-nm --defined-only "$@" 2>/dev/null | awk 'NF == 3 && ($2 == "T" || $2 == "t") { print $3 }'
}

removable="$(mktemp)"
elsewhere="$(mktemp)"
trap 'rm -f "$removable" "$elsewhere"' EXIT
functions "$deps"/lib/lib{avcodec,swscale,swresample,avutil,dav1d,z}.a | sort > "$removable"
{ functions "$deps"/lib/libavformat.a "$sysroot"/*.a; find "$objects" -name '*.o' -exec llvm-nm --defined-only {} + 2>/dev/null |
    awk 'NF == 3 && ($2 == "T" || $2 == "t") { print $3 }'; } | sort -u > "$elsewhere"
# Defined once among the decoding libraries and nowhere else.
uniq -u "$removable" | comm -23 - "$elsewhere" | paste -sd, > "$output"
echo "[asyncify] $(tr ',' '\n' < "$output" | wc -l) functions of the decoding libraries and libavutil left uninstrumented" >&2
