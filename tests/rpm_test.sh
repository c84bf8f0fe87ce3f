#!/bin/sh
# Checks a static build's RPM as Fedora, RHEL and openSUSE take one: named
# tolvaren-VERSION-1.ARCH.rpm, both commands, their compressed manual pages, the CMake package and
# the licence in the places the Fedora packaging guidelines give and nothing else, and beside it
# tolvaren-devel-VERSION-1.noarch.rpm, the loader's check (the header, the library's folder, its
# CMake target) and nothing else; no folder owned but the packages' own, no Requires but rpm's
# own (and tolvaren-devel's on tolvaren), no name of the machine that packed them (their build
# host the fixed one), and rpmlint clean with the project's settings and filters
# (packaging/rpmlint.toml, packaging/rpmlintrc). Then installs both into an empty root with rpm,
# runs both commands from there (through EMULATOR where given), and has the CMake consumer find
# the package there by CMAKE_PREFIX_PATH alone and build its check of a stamp. The RPM is the one
# given, with tolvaren-devel beside it, or the two CPack packs from BUILD_DIR.
# Usage: rpm_test.sh BUILD_DIR|RPM SOURCE_DIR VERSION ARCH [EMULATOR...]
set -eu
given=$1
source=$2
version=$3
arch=$4
shift 4
fail() { echo "FAIL: $*"; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }
for tool in rpm rpmbuild rpmlint; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

name=tolvaren-$version-1.$arch.rpm
devel_name=tolvaren-devel-$version-1.noarch.rpm
if [ -d "$given" ]; then
  (cd "$given" && cpack -G RPM -B "$scratch/rpm" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack -G RPM"; }
  rpm=$scratch/rpm/$name
  devel=$scratch/rpm/$devel_name
  [ "$(ls "$scratch"/rpm/*.rpm)" = "$(printf '%s\n' "$rpm" "$devel")" ] ||
    fail "CPack made $(ls "$scratch"/rpm/*.rpm), not $rpm and $devel"
else
  rpm=$given
  [ "$(basename "$rpm")" = "$name" ] || fail "$rpm is not named $name"
  # The development package, the same for every processor, beside it.
  devel=$(dirname "$rpm")/$devel_name
  [ -f "$devel" ] || fail "no $devel_name beside $rpm"
fi
[ "$(rpm -qp --qf '%{NAME} %{VERSION} %{RELEASE} %{ARCH}' "$rpm")" = "tolvaren $version 1 $arch" ] ||
  fail "$rpm is $(rpm -qp --qf '%{NAME} %{VERSION} %{RELEASE} %{ARCH}' "$rpm"), not tolvaren $version 1 $arch"
[ "$(rpm -qp --qf '%{NAME} %{VERSION} %{RELEASE} %{ARCH}' "$devel")" = "tolvaren-devel $version 1 noarch" ] ||
  fail "$devel is $(rpm -qp --qf '%{NAME} %{VERSION} %{RELEASE} %{ARCH}' "$devel"), not tolvaren-devel $version 1 noarch"

# No name of the machine that packed it: the build host is the fixed one that
# cmake/package_rpm.cmake defines, the same wherever it is packed.
for package in "$rpm" "$devel"; do
  host=$(rpm -qp --qf '%{BUILDHOST}' "$package")
  [ "$host" = reproducible ] || fail "$package names its build host $host, the machine that packed it, not reproducible"
done

# Both at once: a filter of packaging/rpmlintrc that only the commands' package uses is not unused.
rpmlint -c "$source/packaging/rpmlint.toml" -r "$source/packaging/rpmlintrc" "$rpm" "$devel" >"$scratch/rpmlint.log" 2>&1 || true
grep -q " 0 errors, 0 warnings," "$scratch/rpmlint.log" || { cat "$scratch/rpmlint.log"; fail "rpmlint"; }
echo "rpmlint: clean"

files=$(rpm -qpl "$rpm")
wanted="/usr/bin/tolvaren
/usr/bin/tolvaren-check
/usr/share/cmake/tolvaren
/usr/share/cmake/tolvaren/tolvarenConfig.cmake
/usr/share/cmake/tolvaren/tolvarenConfigVersion.cmake
/usr/share/cmake/tolvaren/tolvarenStamp.cmake
/usr/share/cmake/tolvaren/tolvarenTargets-release.cmake
/usr/share/cmake/tolvaren/tolvarenTargets.cmake
/usr/share/licenses/tolvaren
/usr/share/licenses/tolvaren/LICENSE
/usr/share/man/man1/tolvaren-check.1.gz
/usr/share/man/man1/tolvaren.1.gz"
[ "$files" = "$wanted" ] || fail "the package holds $(echo $files), not $(echo $wanted)"
# tolvaren-devel: the loader's check, its header, the library's folder (every file of src/verify)
# and its CMake target, and the README as its document; it needs the commands' package.
files=$(rpm -qpl "$devel")
wanted=$(printf '%s\n' /usr/include/tolvaren /usr/include/tolvaren/verify.h /usr/share/cmake/tolvaren \
         /usr/share/cmake/tolvaren/tolvarenVerify.cmake /usr/share/doc/tolvaren-devel \
         /usr/share/doc/tolvaren-devel/README.md /usr/share/tolvaren-verify \
         $(cd "$source/src/verify" && ls *.cpp *.h | sed 's|^|/usr/share/tolvaren-verify/|') \
         /usr/share/tolvaren-verify/tolvaren /usr/share/tolvaren-verify/tolvaren/verify.h | LC_ALL=C sort)
[ "$(echo "$files" | LC_ALL=C sort)" = "$wanted" ] || fail "tolvaren-devel holds $(echo $files), not $(echo $wanted)"
[ "$(rpm -qpR "$devel" | grep -v '^rpmlib(')" = "tolvaren = $version" ] ||
  fail "tolvaren-devel requires $(rpm -qpR "$devel" | grep -v '^rpmlib(' | tr '\n' ' '), not tolvaren = $version"
# The folders each owns are its own, named after it: every other is the system's.
for folder in $(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm" "$devel" | sed -n 's/^d[^ ]* //p'); do
  case $folder in
    */tolvaren | */tolvaren-verify | */tolvaren-devel) ;;
    *) fail "a package owns $folder, a folder of the system's" ;;
  esac
done
[ "$(rpm -qp --qf '[%{FILEFLAGS:fflags} %{FILENAMES}\n]' "$rpm" | sed -n 's/^l //p')" = /usr/share/licenses/tolvaren/LICENSE ] ||
  fail "the licence is not marked %license"
requires=$(rpm -qpR "$rpm" | grep -v '^rpmlib(' || true)
[ -z "$requires" ] || fail "the package requires $(echo $requires): the binaries load no library"

# An empty root with a database of its own, whatever processor the package is for: nothing of
# this machine's is in it, so the commands run from there show what the package alone brings.
rpm --root "$scratch/root" --dbpath "$scratch/db" --nodeps --ignorearch -i "$rpm" "$devel" || fail "rpm -i into an empty root"
bin=$scratch/root/usr/bin
for page in tolvaren tolvaren-check; do
  gzip -t "$scratch/root/usr/share/man/man1/$page.1.gz" || fail "no compressed manual page $page.1.gz"
done
printf '%055d%s' 0 AAAAAAA >"$scratch/f"
out=$("$@" "$bin/tolvaren" "$scratch/f")
expected=$(printf '\n\n\nTOLVAREN %s FILESIZE=62\nTOLVAREN %s CHECKSUM=$1c7\n' "$version" "$version")
[ "$out" = "$expected" ] || fail "$bin/tolvaren printed: $out"
[ "$(tail -c 2 "$scratch/f" | od -An -tx1 | tr -d ' ')" = "c701" ] || fail "$bin/tolvaren wrote a wrong trailer"
"$@" "$bin/tolvaren-check" "$scratch/f" >/dev/null || fail "$bin/tolvaren-check rejects a fresh stamp"
printf 'X' >>"$scratch/f"
if "$@" "$bin/tolvaren-check" "$scratch/f" >/dev/null 2>&1; then
  fail "$bin/tolvaren-check takes a file with a byte after its stamp"
fi
echo "both commands run from the installed root"

# A build here starts the package's commands by their paths, which this machine's kernel starts
# only for its own processor: another's package is found, not built with.
consumer_args=
[ $# -eq 0 ] || consumer_args=--configure-only
python3 "$source/tests/e2e/consumer_test.py" --prefix "$scratch/root/usr" --version "$version" $consumer_args Prefixed
echo "rpm: ok"
