// The WASI preview-1 calls the two commands import, over a folder that holds only the files the
// user chose. Reads are slices of those Files, a few at a time, so no file is ever held whole in
// memory: read ahead while the command waits in fd_pread where the browser can pause it (JSPI),
// else with FileReaderSync at the read. What the command writes at a file's end is kept apart
// as that file's trailer, since a page can change no file on the user's disk. A call the
// commands do not make answers ENOSYS, so that a newer build fails with the tool's own
// message, not a link error.
"use strict";

const WASI_ERRNO = {
  SUCCESS: 0, ACCES: 2, BADF: 8, INVAL: 28, IO: 29, ISDIR: 31, NOENT: 44, NOSYS: 52, NOTDIR: 54,
  SPIPE: 70,
};
const WASI_FILETYPE = { CHARACTER_DEVICE: 2, DIRECTORY: 3, REGULAR_FILE: 4 };
const WASI_OFLAGS = { CREAT: 1, DIRECTORY: 2, EXCL: 4, TRUNC: 8 };
const WASI_FDFLAGS_APPEND = 1;
const WASI_RIGHT_FD_WRITE = 1n << 6n;
const WASI_ALL_RIGHTS = (1n << 30n) - 1n;

// A file is read in pieces of this size, aligned in the file, whatever block the command asks
// for; where the command can wait for them, up to READ_AHEAD_BYTES of pieces are on their way
// at once (docs/benchmarks.md, "The browser page").
const READ_PIECE_BYTES = 32 << 20;
const READ_AHEAD_BYTES = 128 << 20;
// Whether the browser can pause the command in a call until a promise settles (JSPI).
const WASI_CAN_WAIT = typeof WebAssembly.Suspending === "function";

// Thrown by proc_exit to unwind the command's stack.
class WasiExit {
  constructor(code) {
    this.code = code;
  }
}

// files: [{name, file}] in the folder "/"; writable: whether a file may be opened for writing;
// onRead(entry, end): told the furthest byte a read reached; onUnreadable(entry): told when
// the browser could not read a file; readPiece(file, start, end): a promise of those bytes of
// the file as an ArrayBuffer, where the command can wait for them.
function wasiImports({ args, files, writable, onRead, onUnreadable, readPiece }) {
  let memory = null;
  const stdout = [];
  const stderr = [];
  const reader = WASI_CAN_WAIT ? null : new FileReaderSync();
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const started = BigInt(Date.now()) * 1000000n;
  const entries = files.map((f, k) => ({
    name: f.name,
    file: f.file,
    trailer: new Uint8Array(0),
    inode: BigInt(k + 1),
    modifiedNs: BigInt(f.file.lastModified) * 1000000n,
    furthest: 0,
    pieces: [],
  }));
  const byName = new Map(entries.map((e) => [e.name, e]));
  const size = (e) => e.file.size + e.trailer.length;

  // Descriptors: 0..2 the standard streams, 3 the folder, then the files the command opens.
  const fds = new Map([
    [0, { stream: null }],
    [1, { stream: stdout }],
    [2, { stream: stderr }],
    [3, { folder: "/" }],
  ]);
  let nextFd = 4;

  const view = () => new DataView(memory.buffer);
  const bytes = (ptr, len) => new Uint8Array(memory.buffer, ptr, len);
  const string = (ptr, len) => decoder.decode(bytes(ptr, len));
  const iovecs = (ptr, count) => {
    const v = view();
    const list = [];
    for (let k = 0; k < count; ++k) {
      list.push({ ptr: v.getUint32(ptr + 8 * k, true), len: v.getUint32(ptr + 8 * k + 4, true) });
    }
    return list;
  };

  // e.pieces holds the piece the command last read in and, where it can wait, those after it,
  // read or on their way; none is kept once the command is past it.
  const newPiece = (e, at) => {
    const start = at - (at % READ_PIECE_BYTES);
    return { start, end: Math.min(start + READ_PIECE_BYTES, e.file.size), bytes: null, failed: false };
  };
  const pieceAt = (e, at) => e.pieces.find((p) => at >= p.start && at < p.end);
  const settle = (piece, buffer) => {
    piece.bytes = new Uint8Array(buffer);
    // A file cut short since it was chosen reads short, where the browser does not refuse it.
    piece.failed = piece.bytes.length !== piece.end - piece.start;
  };

  // Where the command cannot wait, the piece a read lands in is read there and then.
  const readNow = (e, at) => {
    const piece = newPiece(e, at);
    try {
      settle(piece, reader.readAsArrayBuffer(e.file.slice(piece.start, piece.end)));
    } catch {
      piece.failed = true;
    }
    e.pieces = [piece];
    return piece;
  };

  // Where it can, READ_AHEAD_BYTES of pieces are on their way at once from the one a read lands
  // in: the browser reads several at once faster than one after another, and the command adds
  // up one while the next are read. A read wider than that has every piece it needs asked for
  // too: here there is no FileReaderSync to read one missing at the read. Gives a promise while
  // a piece the read needs is still on its way, else null.
  const readAhead = (e, at, end) => {
    if (at >= e.file.size) {
      return null;
    }
    // Reads go front to back; one anywhere else begins the pieces afresh.
    e.pieces = pieceAt(e, at) ? e.pieces.filter((p) => p.end > at) : [];
    let asked = e.pieces.reduce((n, p) => n + p.end - p.start, 0);
    for (;;) {
      const next = e.pieces.length > 0 ? e.pieces[e.pieces.length - 1].end : at;
      if (next >= e.file.size || (asked >= READ_AHEAD_BYTES && next >= end)) {
        break;
      }
      const piece = newPiece(e, next);
      piece.arrived = readPiece(e.file, piece.start, piece.end).then(
        (buffer) => settle(piece, buffer),
        () => {
          piece.failed = true;
        });
      e.pieces.push(piece);
      asked += piece.end - piece.start;
    }
    const waiting = e.pieces.filter((p) => p.start < end && !p.bytes && !p.failed);
    return waiting.length > 0 ? Promise.all(waiting.map((p) => p.arrived)) : null;
  };

  // Copies [offset, offset + length) of the file and its trailer into memory at ptr; returns
  // the bytes copied, or null when the browser could not read the file.
  const readInto = (e, offset, ptr, length) => {
    const end = Math.min(offset + length, size(e));
    let at = offset;
    while (at < Math.min(end, e.file.size)) {
      const piece = pieceAt(e, at) ?? readNow(e, at);
      if (piece.failed) {
        onUnreadable(e);
        return null;
      }
      const count = Math.min(end, piece.end) - at;
      bytes(ptr + (at - offset), count).set(piece.bytes.subarray(at - piece.start, at - piece.start + count));
      at += count;
    }
    if (end > at) {
      bytes(ptr + (at - offset), end - at).set(e.trailer.subarray(at - e.file.size, end - e.file.size));
      at = end;
    }
    if (at > e.furthest) {
      e.furthest = at;
      onRead(e, at);
    }
    return Math.max(at - offset, 0);
  };

  const readVectors = (e, offset, iovs, count, nreadPtr) => {
    let total = 0;
    for (const { ptr, len } of iovecs(iovs, count)) {
      const got = readInto(e, offset + total, ptr, len);
      if (got === null) {
        return { errno: WASI_ERRNO.IO };
      }
      total += got;
      if (got < len) {
        break;
      }
    }
    view().setUint32(nreadPtr, total, true);
    return { errno: WASI_ERRNO.SUCCESS, total };
  };

  const writeFilestat = (ptr, { inode, filetype, length, modifiedNs }) => {
    const v = view();
    v.setBigUint64(ptr, 1n, true);
    v.setBigUint64(ptr + 8, inode, true);
    v.setUint8(ptr + 16, filetype);
    v.setBigUint64(ptr + 24, 1n, true);
    v.setBigUint64(ptr + 32, BigInt(length), true);
    v.setBigUint64(ptr + 40, modifiedNs, true);
    v.setBigUint64(ptr + 48, modifiedNs, true);
    v.setBigUint64(ptr + 56, modifiedNs, true);
  };

  const filestatOf = (d) => {
    if (d.entry) {
      const e = d.entry;
      return { inode: e.inode, filetype: WASI_FILETYPE.REGULAR_FILE, length: size(e), modifiedNs: e.modifiedNs };
    }
    if (d.folder) {
      return { inode: 0n, filetype: WASI_FILETYPE.DIRECTORY, length: 0, modifiedNs: started };
    }
    return { inode: 0n, filetype: WASI_FILETYPE.CHARACTER_DEVICE, length: 0, modifiedNs: started };
  };

  // "name" or "./name" in the folder; nothing deeper, since the folder holds only files.
  const lookUp = (path) => byName.get(path.replace(/^(\.\/)+/, ""));

  const encodedArgs = args.map((a) => encoder.encode(a + "\0"));
  const calls = {
    args_sizes_get(countPtr, sizePtr) {
      view().setUint32(countPtr, encodedArgs.length, true);
      view().setUint32(sizePtr, encodedArgs.reduce((n, a) => n + a.length, 0), true);
      return WASI_ERRNO.SUCCESS;
    },
    args_get(argvPtr, bufPtr) {
      let at = bufPtr;
      encodedArgs.forEach((a, k) => {
        view().setUint32(argvPtr + 4 * k, at, true);
        bytes(at, a.length).set(a);
        at += a.length;
      });
      return WASI_ERRNO.SUCCESS;
    },
    environ_sizes_get(countPtr, sizePtr) {
      view().setUint32(countPtr, 0, true);
      view().setUint32(sizePtr, 0, true);
      return WASI_ERRNO.SUCCESS;
    },
    environ_get() {
      return WASI_ERRNO.SUCCESS;
    },
    fd_prestat_get(fd, ptr) {
      const d = fds.get(fd);
      if (!d || !d.folder) {
        return WASI_ERRNO.BADF;
      }
      view().setUint8(ptr, 0);
      view().setUint32(ptr + 4, encoder.encode(d.folder).length, true);
      return WASI_ERRNO.SUCCESS;
    },
    fd_prestat_dir_name(fd, ptr, len) {
      const d = fds.get(fd);
      if (!d || !d.folder) {
        return WASI_ERRNO.BADF;
      }
      bytes(ptr, len).set(encoder.encode(d.folder).subarray(0, len));
      return WASI_ERRNO.SUCCESS;
    },
    fd_fdstat_get(fd, ptr) {
      const d = fds.get(fd);
      if (!d) {
        return WASI_ERRNO.BADF;
      }
      const v = view();
      v.setUint8(ptr, filestatOf(d).filetype);
      v.setUint16(ptr + 2, d.append ? WASI_FDFLAGS_APPEND : 0, true);
      v.setBigUint64(ptr + 8, WASI_ALL_RIGHTS, true);
      v.setBigUint64(ptr + 16, WASI_ALL_RIGHTS, true);
      return WASI_ERRNO.SUCCESS;
    },
    fd_fdstat_set_flags(fd) {
      return fds.has(fd) ? WASI_ERRNO.SUCCESS : WASI_ERRNO.BADF;
    },
    fd_filestat_get(fd, ptr) {
      const d = fds.get(fd);
      if (!d) {
        return WASI_ERRNO.BADF;
      }
      writeFilestat(ptr, filestatOf(d));
      return WASI_ERRNO.SUCCESS;
    },
    path_filestat_get(fd, flags, pathPtr, pathLen, ptr) {
      if (!fds.get(fd)?.folder) {
        return WASI_ERRNO.BADF;
      }
      const e = lookUp(string(pathPtr, pathLen));
      if (!e) {
        return WASI_ERRNO.NOENT;
      }
      writeFilestat(ptr, filestatOf({ entry: e }));
      return WASI_ERRNO.SUCCESS;
    },
    path_open(fd, dirflags, pathPtr, pathLen, oflags, rightsBase, rightsInheriting, fdflags, openedPtr) {
      if (!fds.get(fd)?.folder) {
        return WASI_ERRNO.BADF;
      }
      const path = string(pathPtr, pathLen);
      if (path === "." || path === "") {
        if (oflags & (WASI_OFLAGS.CREAT | WASI_OFLAGS.TRUNC)) {
          return WASI_ERRNO.ISDIR;
        }
        fds.set(nextFd, { folder: "/" });
      } else {
        const e = lookUp(path);
        if (!e) {
          return oflags & WASI_OFLAGS.CREAT ? WASI_ERRNO.ACCES : WASI_ERRNO.NOENT;
        }
        if (oflags & WASI_OFLAGS.DIRECTORY) {
          return WASI_ERRNO.NOTDIR;
        }
        const writing = (BigInt(rightsBase) & WASI_RIGHT_FD_WRITE) !== 0n || (fdflags & WASI_FDFLAGS_APPEND) !== 0;
        if ((writing && !writable) || oflags & (WASI_OFLAGS.TRUNC | WASI_OFLAGS.EXCL)) {
          return WASI_ERRNO.ACCES;
        }
        fds.set(nextFd, { entry: e, position: 0, append: (fdflags & WASI_FDFLAGS_APPEND) !== 0, writing });
      }
      view().setUint32(openedPtr, nextFd, true);
      nextFd += 1;
      return WASI_ERRNO.SUCCESS;
    },
    fd_close(fd) {
      const d = fds.get(fd);
      if (!d) {
        return WASI_ERRNO.BADF;
      }
      fds.delete(fd);
      // A file checked is done with: its pieces go, or each file checked would keep one.
      if (d.entry && ![...fds.values()].some((other) => other.entry === d.entry)) {
        d.entry.pieces = [];
      }
      return WASI_ERRNO.SUCCESS;
    },
    fd_pread(fd, iovs, count, offset, nreadPtr) {
      const d = fds.get(fd);
      if (!d) {
        return WASI_ERRNO.BADF;
      }
      if (!d.entry) {
        return WASI_ERRNO.SPIPE;
      }
      const at = Number(offset);
      const read = () => readVectors(d.entry, at, iovs, count, nreadPtr).errno;
      const wanted = iovecs(iovs, count).reduce((n, v) => n + v.len, 0);
      const waiting = WASI_CAN_WAIT ? readAhead(d.entry, at, at + wanted) : null;
      return waiting ? waiting.then(read) : read();
    },
    fd_seek(fd, offset, whence, newOffsetPtr) {
      const d = fds.get(fd);
      if (!d) {
        return WASI_ERRNO.BADF;
      }
      if (!d.entry) {
        return WASI_ERRNO.SPIPE;
      }
      const base = [0, d.position, size(d.entry)][whence];
      const to = base === undefined ? -1 : base + Number(offset);
      if (to < 0) {
        return WASI_ERRNO.INVAL;
      }
      d.position = to;
      view().setBigUint64(newOffsetPtr, BigInt(to), true);
      return WASI_ERRNO.SUCCESS;
    },
    fd_write(fd, iovs, count, nwrittenPtr) {
      const d = fds.get(fd);
      if (!d) {
        return WASI_ERRNO.BADF;
      }
      let total = 0;
      const pieces = iovecs(iovs, count).map(({ ptr, len }) => {
        total += len;
        return bytes(ptr, len).slice();
      });
      if (d.stream) {
        d.stream.push(...pieces);
      } else if (d.entry && d.writing) {
        // Only ever at the end: the original's bytes are the user's file, which stays as it is.
        const e = d.entry;
        if (!d.append && d.position !== size(e)) {
          return WASI_ERRNO.ACCES;
        }
        const grown = new Uint8Array(e.trailer.length + total);
        grown.set(e.trailer);
        let at = e.trailer.length;
        for (const piece of pieces) {
          grown.set(piece, at);
          at += piece.length;
        }
        e.trailer = grown;
        e.modifiedNs = BigInt(Date.now()) * 1000000n;
        d.position = size(e);
      } else {
        return WASI_ERRNO.BADF;
      }
      view().setUint32(nwrittenPtr, total, true);
      return WASI_ERRNO.SUCCESS;
    },
    fd_filestat_set_size(fd, length) {
      const d = fds.get(fd);
      if (!d || !d.entry || !d.writing) {
        return WASI_ERRNO.BADF;
      }
      const e = d.entry;
      const keep = Number(length) - e.file.size;
      if (keep < 0 || keep > e.trailer.length) {
        return WASI_ERRNO.ACCES;
      }
      e.trailer = e.trailer.slice(0, keep);
      return WASI_ERRNO.SUCCESS;
    },
    proc_exit(code) {
      throw new WasiExit(code);
    },
  };

  // fd_pread may give a promise: the command waits in it, and the worker's run goes on.
  if (WASI_CAN_WAIT) {
    calls.fd_pread = new WebAssembly.Suspending(calls.fd_pread);
  }
  const imports = new Proxy(calls, {
    get: (target, name) => target[name] ?? (() => WASI_ERRNO.NOSYS),
  });
  return {
    imports: { wasi_snapshot_preview1: imports },
    bind(instance) {
      memory = instance.exports.memory;
    },
    // Starts reading the first file while the command is made ready: it reads from the front.
    startReading() {
      if (WASI_CAN_WAIT && entries.length > 0) {
        readAhead(entries[0], 0, 0);
      }
    },
    stdout,
    stderr,
    entries,
  };
}
