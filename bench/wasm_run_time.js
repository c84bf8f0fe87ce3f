'use strict';
// wasm_run_time.js MODULE ARG...: runs a module as the npm package's launcher does, and writes on
// standard error how long its run took from its start to its exit, in nanoseconds: the time past
// Node's own start and the module's compile, for bench/wasm_speed.py.
process.removeAllListeners('warning');
const fs = require('node:fs');
const path = require('node:path');
const { WASI } = require('node:wasi');
const [file, ...args] = process.argv.slice(2);
const wasi = new WASI({
  version: 'preview1',
  args: [path.basename(file, '.wasm'), ...args],
  env: { PWD: process.cwd() },
  preopens: { '/': '/' },
  returnOnExit: true,
});
const instance = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(file)), wasi.getImportObject());
const start = process.hrtime.bigint();
process.exitCode = wasi.start(instance);
process.stderr.write(`run ns ${process.hrtime.bigint() - start}\n`);
