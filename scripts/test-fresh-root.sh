#!/usr/bin/env bash
# Proves the install step where nothing is installed by hand: a fresh minimal Debian 12 root
# (`debootstrap --variant=minbase bookworm`, from the package source that this machine's apt
# uses), entered as root with chroot. In a copy of it, scripts/demo.sh installs the packages
# through scripts/install-deps.sh, builds everything (tests and benchmarks too) and runs the
# sample; then both kinds of Debian package install with apt, run and remove
# (scripts/test-packages.sh): scripts/package.sh's under /usr, and plain `cpack -G DEB` of that
# build under /usr/local. A package that install-deps.sh leaves out fails one of these steps.
# Last, in a second fresh copy, the varnel-cli package alone installs with apt, without Qt, and
# runs the sample.
#
#   scripts/test-fresh-root.sh [--full] [DIR]
#
# --full runs the README's two commands in the root instead (scripts/demo.sh, then
# scripts/test.sh without this step), as a new user would.
# DIR (default build-root, ignored by git) keeps the pristine root in DIR/bookworm, made once;
# each run starts from copies of it in DIR/try and DIR/try-cli, which are left for a look after
# a failure, and downloaded packages are kept in DIR/apt-archives for the next run. Runs as root (through sudo
# otherwise): the root's mounts live in a mount namespace of their own and go with it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then exec sudo -- "$0" "$@"; fi

full=no
if [ "${1:-}" = --full ]; then
  full=yes
  shift
fi
dir=$(realpath -m "${1:-build-root}")
pristine=$dir/bookworm
try=$dir/try
try_cli=$dir/try-cli
archives=$dir/apt-archives

fail() {
  echo "test-fresh-root: $*" >&2
  exit 1
}

command -v debootstrap >/dev/null || fail "debootstrap is missing (scripts/install-deps.sh installs it)"
if [ ! -d "$pristine" ]; then
  mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
    awk '$2 == "bookworm" { print $1; exit }')
  mirror=${mirror:-http://deb.debian.org/debian/}
  echo "test-fresh-root: making a minimal Debian 12 root from $mirror (once)"
  rm -rf "$pristine.new"
  mkdir -p "$dir"
  debootstrap --variant=minbase bookworm "$pristine.new" "$mirror" >"$dir/debootstrap.log" 2>&1 ||
    fail "debootstrap failed; see $dir/debootstrap.log"
  mv "$pristine.new" "$pristine"
fi

# fresh_copy ROOT: ROOT anew, a copy of the pristine root with this machine's package sources and
# name service, as a new machine would have them.
fresh_copy() {
  local root=$1 source sources
  rm -rf "$root"
  cp -a "$pristine" "$root"
  cp /etc/resolv.conf /etc/hosts "$root/etc/"
  sources=()
  for source in /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources; do
    if [ -f "$source" ]; then sources+=("$source"); fi
  done
  # In place of debootstrap's one line, so that no source is named twice.
  if [ ${#sources[@]} -gt 0 ]; then
    rm -f "$root/etc/apt/sources.list" "$root"/etc/apt/sources.list.d/*
    for source in "${sources[@]}"; do
      case $source in
        */sources.list) cp "$source" "$root/etc/apt/" ;;
        *) cp "$source" "$root/etc/apt/sources.list.d/" ;;
      esac
    done
  fi
  # A package's install starts no service inside the root (PostgreSQL's would otherwise keep
  # running there); the tests start their own.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod 755 "$root/usr/sbin/policy-rc.d"
}

# in_root ROOT COMMANDS: runs COMMANDS with bash in ROOT as root, in /root/src, with a new
# machine's plain environment.
in_root() {
  unshare --mount --fork -- bash -euo pipefail -c '
    root=$1 archives=$2 commands=$3
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/dev/shm"
    mount -t tmpfs tmpfs "$root/tmp"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    mkdir -p "$root/root/src"
    exec chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      /bin/bash -euo pipefail -c "cd /root/src && $commands"
  ' in-root "$1" "$archives" "$2"
}

started=$(date +%s)
mkdir -p "$archives/partial"
fresh_copy "$try"
# The source as it stands in this checkout: what git tracks and what it would add.
mkdir -p "$try/root/src"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do if [ -e "$file" ]; then printf '%s\0' "$file"; fi; done |
  tar --null -T - -cf - | tar -C "$try/root/src" -xf -

if [ "$full" = yes ]; then
  steps='scripts/demo.sh && VARNEL_FRESH_ROOT=skip scripts/test.sh'
else
  steps='scripts/demo.sh && scripts/test-packages.sh build-package &&
         scripts/test-packages.sh --tree build'
fi
echo "test-fresh-root: in a copy of the fresh root ($try): $steps"
in_root "$try" "$steps" || fail "failed in the fresh root ($try)"

echo "test-fresh-root: the varnel-cli package alone in another copy ($try_cli)"
fresh_copy "$try_cli"
mkdir -p "$try_cli/root/src"
cp "$try"/root/src/build-package/varnel-cli_*.deb "$try_cli/root/src/"
in_root "$try_cli" '
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q ./varnel-cli_*.deb >/dev/null
  if dpkg-query -W -f="\${Package} \${Status}\n" "libqt6*" 2>/dev/null | grep " installed$"; then
    echo "Qt came with varnel-cli" >&2
    exit 1
  fi
  out=$(varnel-cli --schema /usr/share/varnel/examples/pubs.json --database pubs)
  grep -qF "authors: Select=Create Insert=Create Update=Create Delete=Create" <<<"$out"
  apt-get remove --purge -y -q varnel-cli >/dev/null
  [ ! -e /usr/bin/varnel-cli ]
' || fail "varnel-cli alone failed in the fresh root ($try_cli)"
echo "test-fresh-root: passed in a fresh minimal Debian 12 root in $(($(date +%s) - started)) s"
