#!/usr/bin/env bash
# Installs every system package the project needs (tools/deps/*.apt, one package per line).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t packages < <(cat tools/deps/*.apt | sed 's/#.*//' | awk 'NF' | sort -u)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node comes from the machine when present; Debian's nodejs/npm only fill a gap.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=(); for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done; missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  echo "[deps] installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "[deps] all system packages present"
fi
