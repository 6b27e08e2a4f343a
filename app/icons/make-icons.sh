#!/usr/bin/env bash
# Draws the application icon (a light play triangle on a rounded dark-blue square) with
# ffmpeg and writes every size the window, the bundle and the executable need. Run by hand
# after changing the drawing; the outputs are committed.
set -euo pipefail
cd "$(dirname "$0")"

# 512 x 512 master: rounded square with a vertical gradient, play triangle, soft edges.
tri="gte(X,0.37*W)*lte(abs(Y-H/2),(0.75*W-X)*0.58)"
corner="hypot(max(abs(X-W/2)-112,0),max(abs(Y-H/2)-112,0))"
ffmpeg -v error -y -f lavfi -i "color=c=black:s=512x512,format=rgba" -frames:v 1 \
  -vf "geq=r='if($tri,236,16+Y*28/H)':g='if($tri,240,24+Y*40/H)':b='if($tri,255,60+Y*90/H)':a='255*clip(120.5-$corner,0,1)'" \
  -pix_fmt rgba icon.png

scale() { ffmpeg -v error -y -i icon.png -vf "scale=$1:$1:flags=lanczos,format=rgba" -pix_fmt rgba "$2"; }
scale 32 32x32.png
scale 128 128x128.png
scale 256 128x128@2x.png
for size in 16 24 48 64 256; do scale "$size" "ico-$size.png"; done
cp 32x32.png ico-32.png
cp 128x128.png icns-128.png
cp 128x128@2x.png icns-256.png
cp icon.png icns-512.png

u32le() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
u16le() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
u32be() { printf "\\x$(printf %02x $((($1 >> 24) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $(($1 & 255)))"; }

# Windows icon: six PNG-compressed images of 16, 24, 32, 48, 64 and 256 pixels.
sizes=(16 24 32 48 64 256)
{
  u16le 0; u16le 1; u16le ${#sizes[@]}
  offset=$((6 + 16 * ${#sizes[@]}))
  for size in "${sizes[@]}"; do
    length=$(stat -c %s "ico-$size.png")
    dim=$((size == 256 ? 0 : size))
    printf "\\x$(printf %02x $dim)\\x$(printf %02x $dim)\\x00\\x00"; u16le 1; u16le 32; u32le "$length"; u32le "$offset"
    offset=$((offset + length))
  done
  for size in "${sizes[@]}"; do cat "ico-$size.png"; done
} > icon.ico

# macOS icon: PNG images of 128, 256 and 512 pixels (types ic07, ic08, ic09).
{
  total=8
  for size in 128 256 512; do total=$((total + 8 + $(stat -c %s "icns-$size.png"))); done
  printf icns; u32be "$total"
  for pair in ic07:128 ic08:256 ic09:512; do
    printf %s "${pair%%:*}"; u32be $((8 + $(stat -c %s "icns-${pair##*:}.png"))); cat "icns-${pair##*:}.png"
  done
} > icon.icns
rm -f ico-*.png icns-*.png
ls -l
