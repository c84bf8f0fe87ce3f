'use strict';
// Runs one of the tool's WebAssembly modules under Node's WASI, as if it were the command
// itself: the same arguments, the same output, the same exit status, and nothing of its own.
//
// A WASI module reaches only the folders it is handed. The host's root is handed as "/" and the
// folder Node runs in as PWD, which the module's entry takes as its current folder, so that a
// name reaches the file it names however it is written: relative, absolute, through "..", with
// spaces or letters beyond ASCII. On Windows the root is that of the current folder's drive.

// Node says on standard error that WASI is experimental, once, when the module is loaded: the
// tool's own error stream must carry nothing the tool did not write. Only that warning goes;
// any other is written as Node writes it.
function quietWasi() {
  const before = process.listeners('warning');
  process.removeAllListeners('warning');
  const quiet = (warning) => {
    if (warning.name !== 'ExperimentalWarning' || !/WASI/.test(warning.message)) {
      before.forEach((listener) => listener(warning));
    }
  };
  process.on('warning', quiet);
  return require('node:wasi');
}

function folders() {
  const path = require('node:path');
  const cwd = process.cwd();
  if (process.platform !== 'win32') {
    return { root: '/', pwd: cwd };
  }
  const root = path.parse(cwd).root;
  return { root, pwd: '/' + cwd.slice(root.length).split(path.sep).join('/') };
}

// Once the trailer is on its way, an interrupt must wait for the run to end: a run that died
// between its trailer and its exit would tell the caller it failed on a stamped file, which the
// caller would then stamp again. The module cannot hold signals back itself, and Node takes a
// signal it listens for only once the module has returned, so the launcher starts listening at
// the module's first write to a file, which is the trailer's (the commands write nothing else
// but to standard output and error). Until then an interrupt ends the run at once, with the file
// untouched, as it ends the native build's.
function holdingInterruptsAtTheTrailer(imports) {
  const calls = imports.wasi_snapshot_preview1;
  let holding = false;
  const hold = () => {
    if (!holding) {
      holding = true;
      for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP', 'SIGQUIT']) {
        process.on(signal, () => {});
      }
    }
  };
  return {
    ...imports,
    wasi_snapshot_preview1: {
      ...calls,
      fd_write: (fd, ...rest) => {
        if (fd > 2) {
          hold();
        }
        return calls.fd_write(fd, ...rest);
      },
    },
  };
}

// Runs `command`, the module `file` (by default the package's own), with the arguments `args`.
module.exports = function launch(command, file, args) {
  const fs = require('node:fs');
  const path = require('node:path');
  const { WASI } = quietWasi();
  const { root, pwd } = folders();
  const wasi = new WASI({
    version: 'preview1',
    args: [command, ...(args || process.argv.slice(2))],
    env: { PWD: pwd },
    preopens: { '/': root },
    returnOnExit: true,
  });
  const module = new WebAssembly.Module(fs.readFileSync(file || path.join(__dirname, '..', `${command}.wasm`)));
  const instance = new WebAssembly.Instance(module, holdingInterruptsAtTheTrailer(wasi.getImportObject()));
  process.exitCode = wasi.start(instance);
};
