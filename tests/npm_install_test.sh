#!/bin/sh
# npm_install_test.sh BUILD SOURCE: installs the npm package from the tarball the WASI build packed,
# offline, into an empty prefix with a cache of its own, as a user's `npm install -g` would, and
# runs the stamp, check and launcher tables through the commands it put in the prefix's bin/.
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
set -- "$build"/tolvaren-*.tgz
tarball=$1
if ! command -v npm >/dev/null 2>&1 || [ ! -e "$tarball" ]; then
  echo "SKIPPED: npm is not installed, so no tarball was packed"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The tables run a case as an unprivileged user, who must reach the package.
chmod 755 "$scratch"
npm install -g --offline --no-audit --no-fund --cache "$scratch/cache" --prefix "$scratch/prefix" "$tarball"
bin=$scratch/prefix/bin
for command in tolvaren tolvaren-check; do
  [ -x "$bin/$command" ] || { echo "the package installed no $command in $bin"; exit 1; }
done
# The launcher's table runs the commands themselves, through their #! line and the links npm
# made; the stamp and check tables through node, which a case run as an unprivileged user copies
# where that user can run it, as it copies a native binary.
python3 "$source/tests/e2e/launcher_test.py" --tool "$bin/tolvaren" --check "$bin/tolvaren-check" --host wasi
node=$(command -v node)
sizes=$(cmake -P "$source/tests/reader_sizes.cmake")
# shellcheck disable=SC2086 # the sizes are several words
python3 "$source/tests/e2e/stamp_test.py" --tool "$node $bin/tolvaren" --host wasi $sizes
# shellcheck disable=SC2086
python3 "$source/tests/e2e/check_test.py" --tool "$node $bin/tolvaren" --check "$node $bin/tolvaren-check" \
  --host wasi $sizes
# And as npx runs a package it is told of, from the tarball, offline: a file stamped by the
# installed command checks out, and its stamp is the one the table's reference sum gives.
printf '%055d%s' 0 'a body of some bytes, of no round length' >"$scratch/npx file.bin"
"$bin/tolvaren" "$scratch/npx file.bin" >/dev/null
status=0
out=$(cd "$scratch" && npx --yes --offline --cache "$scratch/cache" -p "$tarball" tolvaren-check "npx file.bin") ||
  status=$?
expected=$(python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); s = sum(d[55:-2]) & 0xFFFF
print(f"TOLVAREN 1.0 STORED=${s:x}\nTOLVAREN 1.0 COMPUTED=${s:x}\nTOLVAREN 1.0 OK")' "$scratch/npx file.bin")
[ "$status" = 0 ] && [ "$(echo "$out" | tail -n 3)" = "$expected" ] ||
  { echo "npx -p $tarball tolvaren-check exited $status, printed: $out"; exit 1; }
echo "npx: $(echo "$out" | tail -n 1)"
