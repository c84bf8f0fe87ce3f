'use strict';
// run_module.js MODULE ARG...: runs a module of the build (a unit test) under Node's WASI, as the
// npm package's launcher runs the commands; CMake puts it in front of every test program.
const path = require('node:path');
const [file, ...args] = process.argv.slice(2);
require('../../npm/lib/launch.js')(path.basename(file, '.wasm'), path.resolve(file), args);
