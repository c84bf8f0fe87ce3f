// The worker that runs one command on the files it is handed, then reports what the command
// printed, its exit status and each file's trailer. It runs beside wasi.js, in a worker of its
// own, so that a long read never holds up the page.
"use strict";

const utf8 = (pieces) => {
  const all = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const piece of pieces) {
    all.set(piece, at);
    at += piece.length;
  }
  return new TextDecoder().decode(all);
};

// readPiece(file, start, end): a promise of the bytes [start, end) of `file` as an ArrayBuffer,
// rejected where the browser could not read them, read by the reader's worker through `port`.
const pieceReader = (port) => {
  const asked = new Map();
  let lastId = 0;
  port.onmessage = ({ data: { id, buffer } }) => {
    const { resolve, reject } = asked.get(id);
    asked.delete(id);
    if (buffer) {
      resolve(buffer);
    } else {
      reject(new Error("unreadable"));
    }
  };
  return (file, start, end) => new Promise((resolve, reject) => {
    lastId += 1;
    asked.set(lastId, { resolve, reject });
    port.postMessage({ id: lastId, file, start, end });
  });
};

self.onmessage = async ({ data: { wasm, args, files, writable, reader } }) => {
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
  // Whatever fails before the command's end ends the run with its reason, not a promise
  // rejected that no one hears of: the page would wait for the run's end for good.
  let wasi;
  let status;
  try {
    wasi = wasiImports({ args, files, writable, onRead, onUnreadable, readPiece: pieceReader(reader) });
    wasi.startReading();
    const { instance } = await WebAssembly.instantiate(wasm, wasi.imports);
    wasi.bind(instance);
    if (WASI_CAN_WAIT) {
      // The command may wait in a read, and the run goes on once the piece it needs is here.
      await WebAssembly.promising(instance.exports._start)();
    } else {
      instance.exports._start();
    }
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
    // The command's bytes, UTF-8 like the names in it, as the console shows them; decoded here,
    // where the page would have to wait for a Blob's text.
    report: utf8(wasi.stdout),
    stderr: new Blob(wasi.stderr),
    trailers: wasi.entries.map((e) => e.trailer),
    unreadable: [...unreadable],
  });
};
