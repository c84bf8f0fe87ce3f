// The worker that runs one command on the files it is handed, then reports what the command
// printed, its exit status and each file's trailer. It runs beside wasi.js, in a worker of its
// own, so that a long read never holds up the page.
"use strict";

self.onmessage = async ({ data: { wasm, args, files, writable } }) => {
  const total = files.reduce((n, f) => n + f.file.size, 0);
  let reported = -1;
  let lastPost = 0;
  // The furthest byte read of each file, added up: reads go front to back, so this is how far
  // the command has come. Sent at most a few dozen times a second.
  const onRead = () => {
    const done = wasi.entries.reduce((n, e) => n + Math.min(e.furthest, e.file.size), 0);
    const now = performance.now();
    if (done !== reported && (now - lastPost >= 40 || done === total)) {
      reported = done;
      lastPost = now;
      self.postMessage({ type: "progress", done, total });
    }
  };
  const unreadable = new Set();
  const onUnreadable = (entry) => unreadable.add(entry.name);
  const wasi = wasiImports({ args, files, writable, onRead, onUnreadable });
  let status;
  try {
    const { instance } = await WebAssembly.instantiate(wasm, wasi.imports);
    wasi.bind(instance);
    instance.exports._start();
    status = 0;
  } catch (thrown) {
    if (!(thrown instanceof WasiExit)) {
      self.postMessage({ type: "failed", message: String(thrown) });
      return;
    }
    status = thrown.code;
  }
  self.postMessage({
    type: "done",
    status,
    stdout: new Blob(wasi.stdout),
    stderr: new Blob(wasi.stderr),
    trailers: wasi.entries.map((e) => e.trailer),
    unreadable: [...unreadable],
  });
};
