#!/usr/bin/env bash
# Proves the install step where nothing is installed by hand: a fresh minimal Debian 12 root
# (`debootstrap --variant=minbase bookworm`, from the package source that this machine's apt
# uses), entered as root with chroot. In a copy of it, scripts/demo.sh installs the packages
# through scripts/install-deps.sh, builds everything (tests and benchmarks too) and runs the
# sample; then both kinds of Debian package install with apt, run and remove
# (scripts/test-packages.sh): scripts/package.sh's under /usr, and plain `cpack -G DEB` of that
# build under /usr/local. A package that install-deps.sh leaves out fails one of these steps.
#
#   scripts/test-fresh-root.sh [--full] [DIR]
#
# --full runs the README's two commands in the root instead (scripts/demo.sh, then
# scripts/test.sh without this step), as a new user would.
# DIR (default build-root, ignored by git) keeps the pristine root in DIR/bookworm, made once;
# each run starts from a copy of it in DIR/try, which is left for a look after a failure, and
# downloaded packages are kept in DIR/apt-archives for the next run. Runs as root (through sudo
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

started=$(date +%s)
rm -rf "$try"
cp -a "$pristine" "$try"
mkdir -p "$archives/partial"
# The same package sources as this machine, and its name service, as a new machine would have.
cp /etc/resolv.conf /etc/hosts "$try/etc/"
if [ -f /etc/apt/sources.list ]; then cp /etc/apt/sources.list "$try/etc/apt/"; fi
for source in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  if [ -f "$source" ]; then cp "$source" "$try/etc/apt/sources.list.d/"; fi
done
# A package's install starts no service inside the root (PostgreSQL's would otherwise keep
# running there); the tests start their own.
printf '#!/bin/sh\nexit 101\n' >"$try/usr/sbin/policy-rc.d"
chmod 755 "$try/usr/sbin/policy-rc.d"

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
unshare --mount --fork -- bash -euo pipefail -c '
  try=$1 archives=$2 steps=$3
  mount -t proc proc "$try/proc"
  mount --rbind /dev "$try/dev"
  mount -t tmpfs tmpfs "$try/dev/shm"
  mount -t tmpfs tmpfs "$try/tmp"
  mount --bind "$archives" "$try/var/cache/apt/archives"
  exec chroot "$try" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -euo pipefail -c "cd /root/src && $steps"
' fresh-root "$try" "$archives" "$steps" || fail "failed in the fresh root ($try)"
echo "test-fresh-root: passed in a fresh minimal Debian 12 root in $(($(date +%s) - started)) s"
