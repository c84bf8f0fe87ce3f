#!/bin/sh
# Installs the build into a scratch prefix and packs it as a .deb unpacked into a scratch root;
# each must hold the man page and a binary that stamps a file correctly.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

# Warnings from groff mean the page renders badly somewhere.
for page in "$source"/man/*.1; do
  warnings=$(groff -ww -man -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$page: $warnings"
done

stamps() {
  tool=$1
  printf '%055d%s' 0 AAAAA > "$scratch/f"
  out=$("$tool" "$scratch/f")
  expected=$(printf '\n\n\nTOLVAREN 1.0 FILESIZE=60\nTOLVAREN 1.0 CHECKSUM=$145\n')
  [ "$out" = "$expected" ] || fail "$tool printed: $out"
  [ "$(tail -c 2 "$scratch/f" | od -An -tx1 | tr -d ' ')" = "4501" ] || fail "$tool wrote a wrong trailer"
}

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
[ -f "$scratch/prefix/share/man/man1/tolvaren.1" ] || fail "install has no man page"
stamps "$scratch/prefix/bin/tolvaren"

(cd "$build" && cpack -G DEB -B "$scratch/deb" >/dev/null)
deb=$(ls "$scratch"/deb/tolvaren_*.deb)
dpkg -x "$deb" "$scratch/root"
[ -f "$scratch/root/usr/share/man/man1/tolvaren.1" ] || fail "package has no man page"
stamps "$scratch/root/usr/bin/tolvaren"
dpkg-deb -f "$deb" Package Version
echo "install and package: ok"
