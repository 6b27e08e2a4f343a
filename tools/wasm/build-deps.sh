#!/usr/bin/env bash
# Builds the engine's WebAssembly dependencies (zlib, dav1d, FFmpeg) as static wasm32 libraries
# with Debian's emscripten, from Debian's own source packages (apt-get source) at pinned versions.
#
# The result goes to ${TAVELO_CACHE_DIR:-$HOME/.cache/tavelo}/wasm-deps/<key>/ (include/, lib/,
# lib/pkgconfig/), where <key> hashes the source versions, this script, the components to enable
# and the package revisions of the toolchain (emscripten, LLVM, binaryen), so a rebuild happens
# only when one of them changes. A lock per key lets one build run while others wait for it.
# Prints the prefix folder as its last line. -j comes from TAVELO_JOBS (default 4).
#
# Usage: build-deps.sh [single|threads]. "single" (the default) builds without threads; "threads"
# builds every library with -pthread (shared memory, atomics) and FFmpeg's and dav1d's own thread
# pools, for the engine build that runs where the page can share memory. Each has its own key.
set -euo pipefail

variant="${1:-single}"
case "$variant" in
  single | threads) ;;
  *) echo "[wasm-deps] unknown variant '$variant' (single or threads)" >&2; exit 2 ;;
esac

here="$(cd "$(dirname "$0")" && pwd)"
components="$here/ffmpeg-components.txt"
jobs="${TAVELO_JOBS:-4}"
cache_root="${TAVELO_CACHE_DIR:-$HOME/.cache/tavelo}/wasm-deps"

# Source versions of Debian 12. A version the archive no longer serves fails the fetch with a
# clear message instead of building something else under the same name.
ffmpeg_version="7:5.1.9-0+deb12u1"
dav1d_version="1.0.0-2+deb12u1"
# zlib's security update has no source in the archive; its plain bookworm version has.
zlib_version="1:1.2.13.dfsg-1"
toolchain_packages=(emscripten binaryen llvm-14 clang-14 lld-14)

# Links at -O1 and above need Debian's acorn, which lives outside the default node path.
export NODE_PATH=/usr/share/nodejs

log() { echo "[wasm-deps] $*" >&2; }

ensure_deb_src() {
  if [[ -n "$(apt-cache showsrc ffmpeg 2>/dev/null | awk '/^Version:/{print $2; exit}')" ]]; then
    return
  fi
  local main=/etc/apt/sources.list.d/debian.sources
  local ours=/etc/apt/sources.list.d/tavelo-deb-src.sources
  if [[ -f "$main" ]]; then
    sed 's/^Types: deb$/Types: deb-src/' "$main" > "$ours"
  elif [[ -f /etc/apt/sources.list ]]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' > /etc/apt/sources.list.d/tavelo-deb-src.list
  else
    log "no apt source configured; cannot add source lines"; exit 1
  fi
  log "added source lines; updating package lists"
  apt-get update -qq
}

ffmpeg_component_flags() {
  sed 's/#.*//' "$components" | awk 'NF >= 2 { printf "--enable-%s=%s\n", $1, $2 }'
}

toolchain_revisions() {
  local pkg rev
  for pkg in "${toolchain_packages[@]}"; do
    rev="$(dpkg-query -W -f='${Version}' "$pkg" 2>/dev/null)" || { log "toolchain package $pkg is not installed"; exit 1; }
    echo "$pkg $rev"
  done
}

# The registered-name column of the component list does not change the build, so only the
# configure flags enter the key.
key="$( { echo "$variant $ffmpeg_version $dav1d_version $zlib_version"; toolchain_revisions;
          cat "$0"; ffmpeg_component_flags; } | sha256sum | cut -c1-16)"
prefix="$cache_root/$key"
if [[ -f "$prefix/.complete" ]]; then
  log "cached: $prefix"
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache_root"
exec 9>"$cache_root/$key.lock"
if ! flock -n 9; then
  log "another build of $key is running; waiting for it"
  flock 9
fi
if [[ -f "$prefix/.complete" ]]; then
  log "built meanwhile: $prefix"
  echo "$prefix"
  exit 0
fi
ensure_deb_src

work="$cache_root/work-$key"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
cd "$work"
log "$variant: fetching sources: ffmpeg=$ffmpeg_version dav1d=$dav1d_version zlib=$zlib_version"
apt-get source -qq "ffmpeg=$ffmpeg_version" "dav1d=$dav1d_version" "zlib=$zlib_version" >/dev/null ||
  { log "the archive does not serve the pinned sources (ffmpeg=$ffmpeg_version dav1d=$dav1d_version zlib=$zlib_version); update the pins"; exit 1; }
src_dir() { find "$work" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -1; }

# WebAssembly SIMD (-msimd128) lets LLVM vectorise the decoders' loops; every web engine the page
# targets runs it. Shared memory needs every object compiled with -pthread (atomics, bulk memory).
common_cflags="-O3 -msimd128"
if [[ "$variant" == threads ]]; then common_cflags+=" -pthread"; fi

build_zlib() {
  log "zlib"
  cd "$(src_dir zlib)"
  CFLAGS="$common_cflags" emconfigure ./configure --static --prefix="$prefix" >/dev/null
  emmake make -j"$jobs" libz.a >/dev/null
  emmake make install >/dev/null
}

build_dav1d() {
  log "dav1d"
  cd "$(src_dir dav1d)"
  # Meson adds -pthread for emscripten through dependency('threads'); the single-thread build
  # runs dav1d with one thread, so there the dependency becomes an empty one in this copy of the
  # source.
  if [[ "$variant" == single ]]; then
    sed -i "s/thread_dependency = dependency('threads')/thread_dependency = declare_dependency()/" meson.build
    grep -q "thread_dependency = declare_dependency()" meson.build || { log "dav1d threads patch did not apply"; exit 1; }
  fi
  cat > emscripten.cross <<EOF
[binaries]
c = 'emcc'
cpp = 'em++'
ar = 'emar'
strip = 'llvm-strip'
pkgconfig = 'pkg-config'

[built-in options]
c_args = [$(printf "'%s', " $common_cflags)]

[host_machine]
system = 'emscripten'
cpu_family = 'wasm32'
cpu = 'wasm32'
endian = 'little'
EOF
  meson setup build --cross-file emscripten.cross --prefix="$prefix" --libdir=lib \
    --buildtype=release --default-library=static \
    -Denable_asm=false -Dbitdepths=8,16 -Denable_tools=false -Denable_tests=false \
    -Denable_examples=false -Denable_docs=false -Dlogging=false >/dev/null
  ninja -C build -j"$jobs" >/dev/null
  ninja -C build install >/dev/null
}

build_ffmpeg() {
  log "ffmpeg (configure takes a few minutes)"
  cd "$(src_dir ffmpeg)"
  mapfile -t enable < <(ffmpeg_component_flags)
  local threads=--disable-pthreads ldflags="-L$prefix/lib"
  if [[ "$variant" == threads ]]; then threads=--enable-pthreads ldflags+=" -pthread"; fi
  # emconfigure overwrites the pkg-config paths; EM_PKG_CONFIG_PATH is how FFmpeg finds dav1d.
  EM_PKG_CONFIG_PATH="$prefix/lib/pkgconfig" emconfigure ./configure \
    --prefix="$prefix" \
    --enable-cross-compile --target-os=none --arch=x86_32 \
    --cc=emcc --cxx=em++ --ar=emar --ranlib=emranlib --nm=llvm-nm \
    --pkg-config=pkg-config --pkg-config-flags=--static \
    --extra-cflags="$common_cflags -I$prefix/include" --extra-ldflags="$ldflags" \
    --disable-everything --disable-autodetect \
    --disable-programs --disable-doc --disable-debug --disable-stripping \
    --disable-avdevice --disable-avfilter --disable-postproc --disable-network \
    $threads --disable-w32threads --disable-os2threads \
    --disable-asm --disable-inline-asm --disable-x86asm --disable-runtime-cpudetect \
    --disable-iconv \
    --enable-static --disable-shared \
    --enable-avformat --enable-avcodec --enable-avutil --enable-swscale --enable-swresample \
    --enable-libdav1d --enable-zlib \
    "${enable[@]}" > "$work/ffmpeg-configure.log" 2>&1 || { tail -30 "$work/ffmpeg-configure.log" >&2; exit 1; }
  # Every listed component must have survived configure (a missing dependency drops it silently).
  local missing=0 kind name
  while read -r kind name _; do
    local macro
    macro="CONFIG_$(echo "${name}_${kind}" | tr '[:lower:]' '[:upper:]') 1"
    grep -qs "#define $macro\$" config.h config_components.h || { log "configure dropped $kind $name"; missing=1; }
  done < <(sed 's/#.*//' "$components" | awk 'NF >= 2')
  ((missing == 0)) || exit 1
  # Compiler warnings of FFmpeg's sources go to the log; its tail is shown on failure.
  emmake make -j"$jobs" > "$work/ffmpeg-make.log" 2>&1 || { tail -40 "$work/ffmpeg-make.log" >&2; exit 1; }
  emmake make install >> "$work/ffmpeg-make.log" 2>&1 || { tail -40 "$work/ffmpeg-make.log" >&2; exit 1; }
}

build_zlib
build_dav1d
build_ffmpeg
{ echo "ffmpeg $ffmpeg_version"; echo "dav1d $dav1d_version"; echo "zlib $zlib_version"; } > "$prefix/versions.txt"
touch "$prefix/.complete"
rm -rf "$work"
log "built: $prefix"
echo "$prefix"
