#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the project needs.
# Works as root or through sudo on a fresh Debian 12 machine.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core fontconfig
  unixodbc unixodbc-dev tdsodbc libkrb5-dev libgnutls28-dev
  libxml2-dev nlohmann-json3-dev libcli11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql odbc-postgresql
  clang-14 libclang-rt-14-dev
  hostname
  help2man dpkg-dev file
  debootstrap
)

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
