#!/bin/sh
# Each package of the commands beside tolvaren-dev, as a machine of its architecture installs
# both: no file of one is a file of the other (dpkg would refuse the second package for it), and
# dpkg installs the two into one empty root. Their dependencies are let go: the root holds no C
# library, and a root for another architecture takes this machine's as its own, where
# tolvaren-dev's tolvaren would be of the root's architecture. package_test.sh checks both
# packages' Depends.
# Usage: debs_install_together.sh DEV_DEB DEB...
set -eu
dev=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# files DEB: the paths a package ships that are not folders, which two packages may share.
files() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\.\//, "/", $6); print $6 }' | LC_ALL=C sort
}
files "$dev" >"$scratch/dev"
[ -s "$scratch/dev" ] || fail "$(basename "$dev") ships no file"
for deb in "$@"; do
  name=$(basename "$deb")
  files "$deb" >"$scratch/deb"
  [ -s "$scratch/deb" ] || fail "$name ships no file"
  shared=$(LC_ALL=C comm -12 "$scratch/deb" "$scratch/dev")
  [ -z "$shared" ] || fail "$name ships files of $(basename "$dev"):" $shared
  root=$scratch/root-$name
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
  architecture=$(dpkg-deb -f "$deb" Architecture)
  [ "$architecture" = "$(dpkg --print-architecture)" ] ||
    dpkg --root="$root" --force-not-root --add-architecture "$architecture"
  dpkg --root="$root" --force-not-root --force-depends --log=/dev/null -i "$deb" "$dev" >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; fail "dpkg does not install $name and $(basename "$dev") together"; }
  for package in "$(dpkg-deb -f "$deb" Package)" "$(dpkg-deb -f "$dev" Package)"; do
    [ "$(dpkg-query --root="$root" -W -f '${db:Status-Abbrev}' "$package")" = "ii " ] ||
      fail "$package is not installed beside the other in $root"
  done
  [ -x "$root/usr/bin/tolvaren" ] && [ -f "$root/usr/include/tolvaren/verify.h" ] ||
    fail "dpkg left no /usr/bin/tolvaren or /usr/include/tolvaren/verify.h in $root"
  echo "installed together: $name, $(basename "$dev")"
done
