#!/bin/sh
# Installs the build into a scratch prefix and packs it as two .debs unpacked into a scratch root;
# each must hold both compressed man pages and binaries that stamp a file and verify the stamp,
# and the loader's check (tolvaren-dev): the header, the library's folder and its CMake target.
# The package must pass lintian, depend on exactly the shared libraries its binaries load, and
# carry a CMake package that a project finds under /usr with no hint; built with Debian's
# hardening flags, its binaries must be hardened and carry no .comment. The package is named and
# versioned by the project's version, VERSION.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR VERSION
set -eu
build=$1
source=$2
version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

# Warnings from groff mean the page renders badly somewhere. The pages' header and the
# changelog's newest entry are written by hand: a release that moves the project's version must
# move them with it.
for page in "$source"/man/*.1; do
  warnings=$(groff -ww -man -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$page: $warnings"
  case $(grep '^\.TH ' "$page") in
    *"\"tolvaren $version\""*) ;;
    *) fail "$page: its .TH line does not name tolvaren $version" ;;
  esac
done
case $(head -n 1 "$source/packaging/changelog") in
  "tolvaren ($version) "*) ;;
  *) fail "packaging/changelog: its newest entry is not for $version" ;;
esac

# tree_works BIN_DIR MAN_DIR DOC_DIR
tree_works() {
  for page in tolvaren.1.gz tolvaren-check.1.gz; do
    gzip -t "$2/man1/$page" || fail "$2 has no compressed $page"
  done
  for doc in copyright changelog.gz; do
    [ -f "$3/$doc" ] || fail "$3 has no $doc"
  done
  printf '%055d%s' 0 AAAAA > "$scratch/f"
  out=$("$1/tolvaren" "$scratch/f")
  expected=$(printf '\n\n\nTOLVAREN 1.0 FILESIZE=60\nTOLVAREN 1.0 CHECKSUM=$145\n')
  [ "$out" = "$expected" ] || fail "$1/tolvaren printed: $out"
  [ "$(tail -c 2 "$scratch/f" | od -An -tx1 | tr -d ' ')" = "4501" ] || fail "$1/tolvaren wrote a wrong trailer"
  "$1/tolvaren-check" "$scratch/f" >/dev/null || fail "$1/tolvaren-check rejects a fresh stamp"
}

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
tree_works "$scratch/prefix/bin" "$scratch/prefix/share/man" "$scratch/prefix/share/doc/tolvaren"

# dev_tree_works ROOT DOC_DIR: the loader's check where the CMake package and a Makefile take it.
dev_tree_works() {
  cmp "$1/include/tolvaren/verify.h" "$source/src/verify/tolvaren/verify.h" || fail "$1 has no include/tolvaren/verify.h"
  for file in "$source"/src/verify/*.cpp "$source"/src/verify/*.h; do
    cmp "$1/share/tolvaren-verify/$(basename "$file")" "$file" || fail "$1/share/tolvaren-verify lacks $(basename "$file")"
  done
  cmp "$1/share/tolvaren-verify/tolvaren/verify.h" "$1/include/tolvaren/verify.h" ||
    fail "$1/share/tolvaren-verify/tolvaren/verify.h is not the header"
  [ ! -L "$1/share/tolvaren-verify/tolvaren/verify.h" ] ||
    fail "$1/share/tolvaren-verify/tolvaren/verify.h is a link, which a cp -r of the folder leaves dangling"
  [ -f "$1/share/cmake/tolvaren/tolvarenVerify.cmake" ] || fail "$1 has no tolvarenVerify.cmake"
  for doc in copyright changelog.gz; do
    [ -z "$2" ] || [ -f "$2/$doc" ] || fail "$2 has no $doc"
  done
}
dev_tree_works "$scratch/prefix" ""

# Two packages: the commands, of this architecture, and the loader's check, of all of them.
(cd "$build" && cpack -G DEB -B "$scratch/deb" >/dev/null)
deb=$scratch/deb/tolvaren_${version}_$(dpkg --print-architecture).deb
dev=$scratch/deb/tolvaren-dev_${version}_all.deb
[ "$(ls "$scratch"/deb/*.deb)" = "$(printf '%s\n' "$dev" "$deb")" ] || fail "CPack made $(ls "$scratch"/deb/*.deb), not $deb and $dev"
for package in "$deb" "$dev"; do
  [ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "$package's Version is $(dpkg-deb -f "$package" Version), not $version"
  dpkg -x "$package" "$scratch/root"
  mkdir -p "$scratch/alone"
  dpkg -x "$package" "$scratch/alone/$(basename "$package")"
done
[ "$(dpkg-deb -f "$dev" Depends)" = "tolvaren (= $version)" ] || fail "tolvaren-dev depends on $(dpkg-deb -f "$dev" Depends)"
[ -z "$(dpkg-deb -c "$deb" | grep -e /include/ -e tolvaren-verify -e tolvarenVerify)" ] ||
  fail "tolvaren holds the development files: $(dpkg-deb -c "$deb" | grep -e /include/ -e tolvaren-verify)"
tree_works "$scratch/root/usr/bin" "$scratch/root/usr/share/man" "$scratch/root/usr/share/doc/tolvaren"
dev_tree_works "$scratch/root/usr" "$scratch/root/usr/share/doc/tolvaren-dev"
sh "$source/tests/debs_install_together.sh" "$dev" "$deb" || fail "the two packages"
dpkg-deb -f "$deb" Package Version Depends

# Every shared library the binaries load belongs to a package that Depends names, and Depends
# names no other.
needed=$(for b in "$scratch"/root/usr/bin/*; do
           readelf -d "$b" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
         done | sort -u)
# owner PATH: the package that installed PATH, found under the name the loader gives or the
# one its links lead to (a merged /usr has both).
owner() {
  { dpkg -S "$1" || dpkg -S "$(readlink -f "$1")"; } 2>/dev/null | head -1 | cut -d: -f1
}
# The loader's own answer, not ldconfig's list: with multilib installed that list also holds
# the x32 and i386 libraries of the same names.
loaded() {
  for b in "$scratch"/root/usr/bin/*; do
    ldd "$b" | awk -v l="$1" '$1 == l && $3 ~ /^\// { print $3; exit }'
  done | head -1
}
owners=$(for lib in $needed; do
           owner "$(loaded "$lib")"
         done | sort -u)
[ -n "$needed" ] && [ -n "$owners" ] || fail "found no shared library, or no package of one: $needed"
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/ //g' | sort -u)
[ "$owners" = "$depends" ] || fail "the binaries load libraries of: $owners; Depends says: $depends"

# Installed-Size is what dpkg-gencontrol gives the unpacked files, whatever file system the
# package was packed on: CPack's own figure counts the lengths of its staging folders.
mkdir -p "$scratch/gencontrol/debian"
printf 'Source: tolvaren\nMaintainer: %s\n\nPackage: tolvaren\nArchitecture: any\nDescription: -\n -\n' \
  "$(dpkg-deb -f "$deb" Maintainer)" >"$scratch/gencontrol/debian/control"
printf 'tolvaren (%s) unstable; urgency=low\n\n  * -\n\n -- %s  Thu, 01 Jan 2026 00:00:00 +0000\n' \
  "$version" "$(dpkg-deb -f "$deb" Maintainer)" >"$scratch/gencontrol/debian/changelog"
for package in "$deb" "$dev"; do
  computed=$(cd "$scratch/gencontrol" &&
             dpkg-gencontrol -P"$scratch/alone/$(basename "$package")" -O 2>/dev/null | sed -n 's/^Installed-Size: //p')
  stated=$(dpkg-deb -f "$package" Installed-Size)
  [ -n "$computed" ] && [ "$stated" = "$computed" ] ||
    fail "$(basename "$package")'s Installed-Size is $stated; dpkg-gencontrol gives the files ${computed:-nothing}"
done

python3 "$source/tests/e2e/consumer_test.py" --root "$scratch/root" --version "$version" NoHint

if ! command -v lintian >/dev/null; then
  echo "SKIPPED: lintian is not installed, so the package is not checked against policy"
  exit 77
fi
lintian --fail-on error,warning "$deb" "$dev" || fail "lintian"
echo "lintian: clean"

# The package as docs/building.md builds it, with the hardening flags Debian builds its own with:
# lintian must find its binaries hardened and stripped as a Debian package's are.
command -v dpkg-buildflags >/dev/null || { echo "SKIPPED: no dpkg-buildflags to build hardened"; exit 77; }
(
  cd "$source"
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$scratch/hardened" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$scratch/hardened" --parallel 4 >/dev/null
  cd "$scratch/hardened" && cpack -G DEB -B "$scratch/hardened-deb" >/dev/null
) || fail "the hardened build"
tags=$(lintian -I --pedantic "$scratch"/hardened-deb/tolvaren_*.deb)
echo "lintian -I --pedantic on the hardened package: ${tags:-clean}"
for tag in hardening-no-bindnow hardening-no-fortify-functions hardening-no-relro hardening-no-pie \
           binary-has-unneeded-section; do
  case $tags in *" $tag "*) fail "the hardened package: $tag" ;; esac
done
echo "install and package: ok"
