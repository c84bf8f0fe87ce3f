// The worker that reads the pieces of files for the command's worker, so that the browser's
// handing over of the bytes runs beside the command adding them up, not in turn with it: each
// piece asked for through the port comes back as a buffer handed over, not copied: a copy
// gives the same bytes at half the page's speed, which only bench/web_page.py shows
// (docs/benchmarks.md, "The browser page").
"use strict";

self.onmessage = ({ data: { port } }) => {
  port.onmessage = ({ data: { id, file, start, end } }) => {
    file.slice(start, end).arrayBuffer().then(
      (buffer) => port.postMessage({ id, buffer }, [buffer]),
      () => port.postMessage({ id, buffer: null }));
  };
};
