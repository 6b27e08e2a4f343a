#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target (tests/fuzz) into OUT/<target>/ (default
# build/fuzz/seeds), derived from the media fixtures (tools/fixtures/make-media-fixtures.sh, made
# first into FIXTURES, default build/fixtures) and from the test fixtures of the host's parsers.
# A target's parameters are bytes at the end of an input (tests/fuzz/fuzz_input.h); the seeds add
# them after the format's bytes.
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/fuzz/seeds}"
fixtures="${2:-build/fixtures}"
bash tools/fixtures/make-media-fixtures.sh "$fixtures" >/dev/null
targets=(ebml nal_units ts_packets subtitle_text index_repair engine byte_range asset_url native_command scope_pattern display_adapter)
for t in "${targets[@]}"; do rm -rf "${out:?}/$t"; mkdir -p "$out/$t"; done
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)

# slice FILE OFFSET LENGTH: LENGTH bytes of FILE from byte OFFSET (0-based).
slice() { tail -c +"$(($2 + 1))" "$1" | head -c "$3" || true; }  # tail stops early on a broken pipe
# offsets FILE HEX: byte offsets of a byte sequence ("\x1f\x43...") in FILE.
offsets() { LC_ALL=C grep -obUaP "$2" "$1" | cut -d: -f1 | head -"${3:-3}" || true; }
# seed TARGET NAME: stdin becomes the seed, followed by the bytes of PARAMS (printf format).
seed() { { cat; printf "${PARAMS:-}"; } > "$out/$1/$2"; }

# The whole engine: small files whole, the start of larger ones (the header and first packets).
for f in "$fixtures"/*; do
  name="${f##*/}"
  if (($(stat -c %s "$f") <= 204800)); then cp "$f" "$out/engine/$name"; else head -c 131072 "$f" > "$out/engine/$name.head"; fi
done

# Index repair: Matroska and transport streams, cut short (no cues, no end: the repair bisects).
for f in "$fixtures"/*.mkv "$fixtures"/*.ts; do
  name="${f##*/}"
  head -c 262144 "$f" | PARAMS='\x10' seed index_repair "$name"
done

# EBML: the file start (EBML header, Segment, Tracks) and the bytes at each of the first Clusters.
for f in "$fixtures"/*.mkv "$fixtures"/*.webm; do
  name="${f##*/}"
  for at in $(offsets "$f" '\x16\x54\xae\x6b' 1); do slice "$f" "$at" 2048 | PARAMS='\x01' seed ebml "$name.tracks"; done
  n=0
  for at in $(offsets "$f" '\x1f\x43\xb6\x75' 3); do
    slice "$f" "$at" 4096 | PARAMS='\x01' seed ebml "$name.cluster$n"; n=$((n + 1))
  done
done

# NAL units: Annex B streams, length-prefixed packets and the codec configuration records. The
# last byte: bit 0 HEVC, bits 1-2 the length-prefix size - 1.
"${ff[@]}" -i "$fixtures/hevc_opengop.mkv" -c copy -f hevc "$scratch/annexb.hevc"
"${ff[@]}" -i "$fixtures/hevc_opengop.mkv" -c copy -f mp4 "$scratch/hevc.mp4"
"${ff[@]}" -i "$fixtures/index_h264.mkv" -c copy -f rawvideo "$scratch/avcc.h264"
head -c 4096 "$fixtures/raw.h264" | PARAMS='\x06' seed nal_units annexb_h264
head -c 4096 "$scratch/annexb.hevc" | PARAMS='\x07' seed nal_units annexb_hevc
head -c 4096 "$scratch/avcc.h264" | PARAMS='\x06' seed nal_units length_prefixed_h264
for at in $(offsets "$fixtures/h264_aac.mp4" 'avcC' 1); do slice "$fixtures/h264_aac.mp4" $((at + 4)) 64 | PARAMS='\x06' seed nal_units avcc; done
for at in $(offsets "$scratch/hevc.mp4" 'hvcC' 1); do slice "$scratch/hevc.mp4" $((at + 4)) 256 | PARAMS='\x07' seed nal_units hvcc; done
slice "$scratch/hevc.mp4" "$(offsets "$scratch/hevc.mp4" 'mdat' 1)" 4096 | tail -c +5 | PARAMS='\x07' seed nal_units length_prefixed_hevc

# Transport packets: windows of the streams at several positions; parameters codec 0 (H.264),
# then the packet identifier 0x0100 (ffmpeg's first elementary stream), high byte first.
for at in 0 94000 470000; do slice "$fixtures/h264.ts" "$at" 16384 | PARAMS='\x00\x01\x00' seed ts_packets "h264.ts.$at"; done
head -c 16384 "$fixtures/late_audio.ts" | PARAMS='\x00\x01\x00' seed ts_packets late_audio.ts
"${ff[@]}" -i "$fixtures/hevc_opengop.mkv" -c copy -f mpegts "$scratch/hevc.ts"
head -c 16384 "$scratch/hevc.ts" | PARAMS='\x01\x01\x00' seed ts_packets hevc.ts

# Subtitle text: the fixtures' ASS events and SubRip texts, as areas separated by NUL bytes; the
# parameters are 17 zero bytes of times (0 s, no duration) after the kinds byte (text, ASS).
"${ff[@]}" -i "$fixtures/subs_ass.mkv" -map 0:s -c copy -f ass "$scratch/subs.ass"
"${ff[@]}" -i "$fixtures/subs_srt.mkv" -map 0:s -c copy -f srt "$scratch/subs.srt"
n=0
while IFS= read -r line; do
  printf '%s' "${line#Dialogue: }" | PARAMS='\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x05' \
    seed subtitle_text "ass$n"
  n=$((n + 1))
done < <(grep '^Dialogue:' "$scratch/subs.ass")
awk 'BEGIN{RS=""} {print $0 > "/dev/stdout"; exit}' "$scratch/subs.srt" | sed 1,2d |
  PARAMS='\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' seed subtitle_text srt

# Range headers (the last byte: a file of 100 bytes).
n=0
for header in 'bytes=0-99' 'bytes=10-' 'bytes=-20' 'bytes=5-5' 'bytes=90-200' 'bytes=0-1,3-4' 'items=0-1' ' bytes = 1 - 2 '; do
  printf '%s' "$header" | PARAMS='\x64' seed byte_range "range$n"; n=$((n + 1))
done

# Asset URLs.
n=0
for url in 'asset://localhost/%2Fhome%2Fuser%2FVideos%2Fa.mkv' 'asset://localhost//home/user/a%20b.mp4?x=1#t' \
  'asset://localhost/%2Fa%2F..%2F..%2Fb' '%2Fhome%2F%E2%82%AC.mkv' 'asset://localhost/C%3A%5Cvideo.mkv'; do
  printf '%s' "$url" | seed asset_url "url$n"; n=$((n + 1))
done

# Native commands: every command with arguments of the right shape ("FILE" is inside the
# target's scratch folder only by luck; the shapes are what counts).
n=0
while IFS= read -r line; do
  printf '%s' "$line" | seed native_command "command$n"; n=$((n + 1))
done <<'COMMANDS'
delete_file_native
{"path": "/tmp/none/a.txt"}
get_file_size_native
{"path": "\\\\?\\/tmp/none/a.txt"}
read_text_file_native
{"path": "/tmp/none/a.txt"}
dispatch_instant_seek
{"payload": ["/tmp/none/b.bin", 1048576, 4096, null]}
prefetch_media_region
{"path": "/tmp/none/b.bin", "offset": 0, "length": 4096, "epoch": 3}
read_file_range_native
{"path": "/tmp/none/b.bin", "offset": 18446744073709551615, "length": 10}
get_native_gpu_hardware
{}
clear_media_engine_cache
{}
get_system_performance_telemetry
{}
COMMANDS
# The lines above come in pairs: join each name with its arguments.
for ((i = 0; i < n; i += 2)); do
  { cat "$out/native_command/command$i"; printf '\n'; cat "$out/native_command/command$((i + 1))"; } > "$out/native_command/c$i"
  rm "$out/native_command/command$i" "$out/native_command/command$((i + 1))"
done

# Scope patterns: the capability's patterns against paths near them.
n=0
for pattern in '$HOME/**' '$VIDEO/**/*.mkv' '$APPDATA/**' '/media/*/Movies/**' 'C:\Users\*\Videos\**' '$ODD/*' 'https://*'; do
  for path in '/home/user/Videos/a/b.mkv' '/home/user' 'C:\Users\me\Videos\x.mp4' '/media/usb/Movies/./x' 'https://example.org/a'; do
    printf '%s\n%s' "$pattern" "$path" | seed scope_pattern "scope$n"; n=$((n + 1))
  done
done

# Graphics adapters: the registry outputs and PCI database of the command tests, an NVIDIA
# version text; the last four bytes the vendor and device looked up (0x10de:0x2684).
cp tests/commands/fixtures/reg_driver_desc.txt tests/commands/fixtures/reg_driver_version.txt "$out/display_adapter/"
PARAMS='\x26\x84\x10\xde' seed display_adapter pci.ids < tests/commands/fixtures/pci.ids
printf 'NVRM version: NVIDIA UNIX x86_64 Kernel Module  550.54.14  Thu Feb 22 01:44:30 UTC 2024' | seed display_adapter nvidia_version

for t in "${targets[@]}"; do echo "[seeds] $t: $(find "$out/$t" -type f | wc -l) inputs"; done
