#!/bin/sh
# npm_install_test.sh BUILD SOURCE: installs the npm package from the tarball the WASI build packed,
# offline, into an empty prefix with a cache of its own, as a user's `npm install -g` would, and
# runs the stamp, check and launcher tables through the commands it put in the prefix's bin/.
set -eu
build=$1
source=$2
tarball=$(ls "$build"/tolvaren-*.tgz 2>/dev/null | head -n 1)
if ! command -v npm >/dev/null 2>&1 || [ -z "$tarball" ]; then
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
