#!/bin/sh
# Installs the build into a scratch prefix and packs it as a .deb unpacked into a scratch root;
# each must hold both man pages and binaries that stamp a file and verify the stamp.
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

# tree_works BIN_DIR MAN_DIR
tree_works() {
  for page in tolvaren.1 tolvaren-check.1; do
    [ -f "$2/man1/$page" ] || fail "$2 has no $page"
  done
  printf '%055d%s' 0 AAAAA > "$scratch/f"
  out=$("$1/tolvaren" "$scratch/f")
  expected=$(printf '\n\n\nTOLVAREN 1.0 FILESIZE=60\nTOLVAREN 1.0 CHECKSUM=$145\n')
  [ "$out" = "$expected" ] || fail "$1/tolvaren printed: $out"
  [ "$(tail -c 2 "$scratch/f" | od -An -tx1 | tr -d ' ')" = "4501" ] || fail "$1/tolvaren wrote a wrong trailer"
  "$1/tolvaren-check" "$scratch/f" >/dev/null || fail "$1/tolvaren-check rejects a fresh stamp"
}

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
tree_works "$scratch/prefix/bin" "$scratch/prefix/share/man"

(cd "$build" && cpack -G DEB -B "$scratch/deb" >/dev/null)
deb=$(ls "$scratch"/deb/tolvaren_*.deb)
dpkg -x "$deb" "$scratch/root"
tree_works "$scratch/root/usr/bin" "$scratch/root/usr/share/man"
dpkg-deb -f "$deb" Package Version
echo "install and package: ok"
