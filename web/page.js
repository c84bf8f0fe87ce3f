// The page: hands the chosen files to a worker that runs the command's .wasm on them, and
// shows what the command printed. tolvaren-code.js, made when the page is built, gives the
// two commands' .wasm (base64) and the worker's script text: a page opened from its folder may
// neither fetch its own files nor start a worker from one.
"use strict";

(() => {
  // Past this size a run takes longer than a moment, and the bar shows from its start; a
  // smaller file shows it only if the run is still going after `barDelayMs`.
  const barAtOnceBytes = 8 << 20;
  const barDelayMs = 150;

  const $ = (id) => document.getElementById(id);
  const ui = {
    stampInput: $("stamp-input"),
    checkInput: $("check-input"),
    result: $("result"),
    heading: $("result-heading"),
    progressBox: $("progress-box"),
    progress: $("progress"),
    progressName: $("progress-name"),
    progressPercent: $("progress-percent"),
    verdict: $("verdict"),
    report: $("report"),
    note: $("browser-note"),
    download: $("download"),
  };

  const commands = {
    stamp: { name: "tolvaren", writable: true, verdicts: {
      0: "Stamped. The file on your disk is unchanged: download the stamped copy below.",
      1: "Not stamped.",
      255: "Not stamped: writing the trailer failed.",
    } },
    check: { name: "tolvaren-check", writable: false, verdicts: {
      0: "Every stamp matches.",
      1: "A stamp does not match, or a file is too short to carry one.",
      2: "A file could not be opened or read.",
    } },
  };

  const wasmBytes = new Map();
  const wasmOf = (name) => {
    if (!wasmBytes.has(name)) {
      const text = atob(TOLVAREN_WASM[name]);
      const bytes = new Uint8Array(text.length);
      for (let k = 0; k < text.length; ++k) {
        bytes[k] = text.charCodeAt(k);
      }
      wasmBytes.set(name, bytes);
    }
    return wasmBytes.get(name);
  };
  const scriptUrl = (source) => URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  const workerUrl = scriptUrl(TOLVAREN_WORKER_SOURCE);
  const readerUrl = scriptUrl(TOLVAREN_READER_SOURCE);
  // The command's worker and the one that reads files for it. A worker takes several
  // milliseconds to start: a pair waits, started before it is needed, so that a run begins
  // with reading the file. Either failing ends the run that has the pair, the command's worker
  // no longer told of its pieces: so each notes its failure from the start, since a script that
  // cannot run fails while the pair still waits, before any run would hear of it.
  const newWorkers = () => {
    const workers = { worker: new Worker(workerUrl), reader: new Worker(readerUrl), failure: null, onFailure: null };
    for (const one of [workers.worker, workers.reader]) {
      one.onerror = (event) => {
        event.preventDefault();
        workers.failure ??= event.message || "its worker failed";
        workers.onFailure?.(workers.failure);
      };
    }
    return workers;
  };
  let spareWorkers = newWorkers();
  const takeWorkers = () => {
    const workers = spareWorkers ?? newWorkers();
    spareWorkers = null;
    return workers;
  };
  let downloadUrl = null;
  let busy = false;

  const setBusy = (value) => {
    busy = value;
    ui.stampInput.disabled = value;
    ui.checkInput.disabled = value;
    ui.result.setAttribute("aria-busy", String(value));
  };

  const showProgress = (done, total) => {
    const fraction = total > 0 ? done / total : 1;
    // Set as an attribute, not a property, so that what the bar showed can be watched.
    ui.progress.setAttribute("value", String(fraction));
    ui.progressPercent.textContent = `${Math.floor(fraction * 100)} %`;
  };

  const clearResult = () => {
    if (downloadUrl) {
      URL.revokeObjectURL(downloadUrl);
      downloadUrl = null;
    }
    ui.download.hidden = true;
    ui.download.removeAttribute("href");
    ui.note.hidden = true;
    ui.note.textContent = "";
    ui.report.textContent = "";
    delete ui.result.dataset.status;
  };

  const finish = (mode, files, message) => {
    ui.progressBox.hidden = true;
    const { status } = message;
    ui.result.dataset.status = String(status);
    ui.verdict.textContent = commands[mode].verdicts[status] ?? `The command ended with status ${status}.`;
    if (message.unreadable.length > 0) {
      ui.note.textContent = message.unreadable.map((name) =>
        `The browser could not read ${name}: it may have been moved, changed or deleted since it was chosen.`).join(" ");
      ui.note.hidden = false;
    }
    if (mode === "stamp" && status === 0) {
      const file = files[0];
      downloadUrl = URL.createObjectURL(new Blob([file, message.trailers[0]], { type: "application/octet-stream" }));
      ui.download.href = downloadUrl;
      ui.download.download = file.name;
      ui.download.textContent = `Download the stamped ${file.name}`;
      ui.download.hidden = false;
    }
  };

  const run = (mode, files) => {
    if (busy || files.length === 0) {
      return;
    }
    setBusy(true);
    clearResult();
    const command = commands[mode];
    const total = files.reduce((n, f) => n + f.size, 0);
    ui.result.hidden = false;
    ui.verdict.textContent = files.length === 1 ? `Reading ${files[0].name}…` : `Reading ${files.length} files…`;
    ui.progressName.textContent = files.length === 1 ? files[0].name : `${files.length} files`;
    showProgress(0, total);
    ui.progressBox.hidden = total < barAtOnceBytes;
    const barTimer = setTimeout(() => {
      ui.progressBox.hidden = false;
    }, barDelayMs);

    const workers = takeWorkers();
    const { worker, reader } = workers;
    // A failure may follow the run's end, from a worker as it is ended: the run ends once.
    let ended = false;
    const done = () => {
      if (ended) {
        return;
      }
      ended = true;
      clearTimeout(barTimer);
      worker.terminate();
      reader.terminate();
      spareWorkers ??= newWorkers();
      setBusy(false);
      ui.heading.focus();
    };
    const fail = (why) => {
      ui.progressBox.hidden = true;
      ui.verdict.textContent = `The browser could not run the command: ${why}`;
      done();
    };
    worker.onmessage = ({ data: message }) => {
      if (message.type === "progress") {
        showProgress(message.done, message.total);
        return;
      }
      if (message.type === "failed") {
        fail(message.message);
        return;
      }
      ui.report.textContent = message.report;
      finish(mode, files, message);
      done();
    };
    if (workers.failure !== null) {
      fail(workers.failure);
      return;
    }
    workers.onFailure = fail;
    const { port1, port2 } = new MessageChannel();
    reader.postMessage({ port: port2 }, [port2]);
    worker.postMessage({
      wasm: wasmOf(command.name),
      args: [command.name, ...files.map((f) => f.name)],
      files: files.map((file) => ({ name: file.name, file })),
      writable: command.writable,
      reader: port1,
    }, [port1]);
  };

  const startStamp = (files) => {
    if (files.length > 1) {
      ui.result.hidden = false;
      clearResult();
      ui.verdict.textContent = "Stamp one file at a time; to check several, drop them on “Check stamped files”.";
      ui.heading.focus();
      return;
    }
    run("stamp", files);
  };

  const take = (input, start) => {
    input.addEventListener("change", () => {
      const files = [...input.files];
      input.value = "";
      start(files);
    });
  };
  take(ui.stampInput, startStamp);
  take(ui.checkInput, (files) => run("check", files));

  const dropZone = (zone, start) => {
    zone.addEventListener("dragover", (event) => {
      event.preventDefault();
      zone.classList.add("dragging");
    });
    zone.addEventListener("dragleave", () => zone.classList.remove("dragging"));
    zone.addEventListener("drop", (event) => {
      event.preventDefault();
      zone.classList.remove("dragging");
      start([...event.dataTransfer.files]);
    });
  };
  dropZone($("stamp"), startStamp);
  dropZone($("check"), (files) => run("check", files));
  // A file dropped beside the zones would otherwise be opened by the browser in place of the page.
  window.addEventListener("dragover", (event) => event.preventDefault());
  window.addEventListener("drop", (event) => event.preventDefault());
})();
