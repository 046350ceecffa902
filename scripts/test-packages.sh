#!/usr/bin/env bash
# Builds the Debian packages, installs them with apt, runs each installed program from its
# installed path, builds a C client against the installed library (pkg-config and CMake), and
# removes the packages again, checking that no registration is left behind. Installs into this
# machine: run it as root or as a user who may use sudo.
#   scripts/test-packages.sh [DIR]         packages built by scripts/package.sh in DIR (under /usr)
#   scripts/test-packages.sh --tree DIR    packages made by plain `cpack -G DEB` in DIR, a tree
#                                          already configured and built as CMake users build one
#                                          (under its CMAKE_INSTALL_PREFIX, /usr/local by default)
set -euo pipefail
cd "$(dirname "$0")/.."
tree=no
if [ "${1:-}" = --tree ]; then
  tree=yes
  shift
fi
dir=${1:-build-package}
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
registry=/var/lib/comlite/registry.json

fail() {
  echo "test-packages: $*" >&2
  exit 1
}
# expect STATUS COMMAND...: runs COMMAND, fails unless it exits with STATUS; its output is in $out.
expect() {
  local want=$1 status=0
  shift
  out=$("$@" 2>&1) || status=$?
  [ "$status" -eq "$want" ] || fail "$* exited with $status, not $want: $out"
}
contains() {
  grep -qF -- "$2" <<<"$1" || fail "expected '$2' in: $1"
}

if [ "$tree" = yes ]; then
  [ -f "$dir/CMakeCache.txt" ] || fail "$dir is not a configured build tree"
  (cd "$dir" && rm -f ./*.deb && cpack -G DEB >/dev/null)
else
  scripts/package.sh "$dir"
fi
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$dir/CMakeCache.txt")
[ -n "$prefix" ] || fail "no CMAKE_INSTALL_PREFIX in $dir/CMakeCache.txt"
debs=("$PWD/$dir"/varnel-cli_*.deb "$PWD/$dir"/varnel_*.deb "$PWD/$dir"/brindle_*.deb)
[ ${#debs[@]} -eq 3 ] || fail "expected three packages in $dir"
# The command line installs on a server without a desktop.
if dpkg-deb -f "${debs[0]}" Depends | grep -qi qt; then
  fail "varnel-cli depends on Qt: $(dpkg-deb -f "${debs[0]}" Depends)"
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get install -y -q "${debs[@]}"
# Whatever happens below, the packages do not stay on this machine.
cleanup() { "${sudo[@]}" apt-get remove --purge -y -q varnel varnel-cli brindle >/dev/null 2>&1 || true; }
trap cleanup EXIT

version=$(sed -n 's/^project(VarnelBrindle VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for program in varnel varnel-cli brindle-cli; do
  expect 0 "$prefix/bin/$program" --version
  [ "$out" = "$program $version" ] || fail "$program --version says: $out"
  expect 0 "$prefix/bin/$program" --help
  contains "$out" "--version"
  [ -s "$prefix/share/man/man1/$program.1.gz" ] || fail "no man page for $program"
done
expect 0 "$prefix/bin/brindle-cli" --help
for option in --server --user --file --dry-run --offline --format --register --unregister "Exit status"; do
  contains "$out" "$option"
done

# The offline runs over the installed samples.
expect 0 "$prefix/bin/varnel-cli" --schema "$prefix/share/varnel/examples/pubs.json" --database pubs
contains "$out" "authors: Select=Create Insert=Create Update=Create Delete=Create"
expect 0 "$prefix/bin/brindle-cli" --dry-run --offline --file "$prefix/share/brindle/examples/sqlObjects.xml"
contains "$out" "CREATE DATABASE Corner"
contains "$out" "-- connect to database CornerAudit"
expect 2 "$prefix/bin/brindle-cli" --bogus
contains "$out" "unknown option --bogus"

# Registered at install in the system registry, from the installed library.
[ -f "$registry" ] || fail "no $registry after install"
grep -q 'Brindle.GenerateObjects' "$registry" || fail "the component is not registered"
grep -q "\"${prefix//./\\.}/lib/[^\"]*libbrindle\\.so\\.1[.0-9]*\"" "$registry" \
  || fail "the registry names another library: $(cat "$registry")"

# A C client, built against the installed library both ways.
work=$(mktemp -d)
trap 'rm -rf "$work"; cleanup' EXIT
cc -o "$work/client" tests/packages/brindle_client.c $(pkg-config --cflags --libs brindle)
expect 0 "$work/client"
if [ ! -e /etc/sqlObjects.xml ]; then
  [ "$out" = "" ] || fail "the client gave '$out' without a description file"
fi
cmake -S tests/packages -B "$work/cmake" -G Ninja >/dev/null
cmake --build "$work/cmake" >/dev/null
expect 0 "$work/cmake/brindle_client"

"${sudo[@]}" apt-get remove --purge -y -q varnel varnel-cli brindle
for file in "$prefix/bin/varnel" "$prefix/bin/varnel-cli" "$prefix/bin/brindle-cli"; do
  [ ! -e "$file" ] || fail "$file is still there after removal"
done
if [ -f "$registry" ] && grep -q 'Brindle' "$registry"; then
  fail "the registration is left behind in $registry"
fi
echo "test-packages: the three packages (under $prefix) install, run, build a client and remove cleanly"
