#!/usr/bin/env python3
"""Times the browser page in Chromium (headless, driven by selenium) stamping a page-cached file,
against a bare read of the same file in a worker of the same page, each way the browser offers,
with nothing summed: the browser's own read speed. Runs alternate, the page and each way in
turn, so that the machine's drift touches all alike. The page's time is taken inside the page,
from its file input's change event to the end of the run, with the stamped file then offered;
the page is opened afresh for each run and given a moment first, as a user takes to choose a
file. A bare read's time is from handing the File to a worker already started to its answer.
Prints the medians and the page's time over the fastest bare read's, for 1 GiB and for 100 MiB
(each and an odd few bytes); each --baseline, another build of the page, is timed in the same
alternation.

    python3 bench/web_page.py --page build/wasi/tolvaren-1.0-web [--baseline DIR]... [--runs N]
                              [--dir DIR]
"""

import argparse
import os
import pathlib
import shutil
import statistics
import tempfile
import time

SIZES = (2**30 + 4_099, 100 * 2**20 + 4_099)
MiB = 2**20

# The bare reads, by name: how many bytes each piece is (0: as the browser hands them) and how
# many pieces are asked for at once.
WAYS = {
    "FileReaderSync, 16 MiB slices": ("readerSync", 16, 1),
    "Blob.arrayBuffer(), 16 MiB slices, one at a time": ("arrayBuffers", 16, 1),
    "Blob.arrayBuffer(), 16 MiB slices, 2 at once": ("arrayBuffers", 16, 2),
    "Blob.arrayBuffer(), 16 MiB slices, 4 at once": ("arrayBuffers", 16, 4),
    "Blob.arrayBuffer(), 16 MiB slices, 8 at once": ("arrayBuffers", 16, 8),
    "Blob.arrayBuffer(), 32 MiB slices, 4 at once": ("arrayBuffers", 32, 4),
    "Blob.arrayBuffer(), 32 MiB slices, 8 at once": ("arrayBuffers", 32, 8),
    "Blob.arrayBuffer(), 4 MiB slices, 8 at once": ("arrayBuffers", 4, 8),
    "File.stream(), default reader": ("stream", 0, 1),
    "File.stream(), BYOB reader, 4 MiB": ("byob", 4, 1),
    "slice(16 MiB).stream(), 4 at once": ("slicedStreams", 16, 4),
}

BARE_READER = """
// The slices of `piece` bytes of `file`, `atOnce` of them asked for at a time, each read by
// read(slice), a promise of the bytes it read: the bytes read in all.
const inTurn = async (file, piece, atOnce, read) => {
  let n = 0;
  let next = 0;
  const asked = [];
  const ask = () => {
    if (next < file.size) {
      asked.push(read(file.slice(next, next + piece)));
      next += piece;
    }
  };
  for (let k = 0; k < atOnce; ++k) ask();
  while (asked.length > 0) {
    n += await asked.shift();
    ask();
  }
  return n;
};
const ways = {
  readerSync(file, piece) {
    const reader = new FileReaderSync();
    let n = 0;
    for (let at = 0; at < file.size; at += piece) {
      n += reader.readAsArrayBuffer(file.slice(at, at + piece)).byteLength;
    }
    return n;
  },
  arrayBuffers(file, piece, atOnce) {
    return inTurn(file, piece, atOnce, async (slice) => (await slice.arrayBuffer()).byteLength);
  },
  async stream(file) {
    const reader = file.stream().getReader();
    let n = 0;
    for (let got = await reader.read(); !got.done; got = await reader.read()) n += got.value.length;
    return n;
  },
  async byob(file, piece) {
    const reader = file.stream().getReader({ mode: "byob" });
    let buffer = new ArrayBuffer(piece);
    let n = 0;
    for (;;) {
      const got = await reader.read(new Uint8Array(buffer));
      if (got.done) return n;
      n += got.value.length;
      buffer = got.value.buffer;
    }
  },
  slicedStreams(file, piece, atOnce) {
    return inTurn(file, piece, atOnce, (slice) => ways.stream(slice));
  },
};
self.onmessage = async ({ data: { file, way, pieceMiB, atOnce } }) => {
  if (!file) return self.postMessage("ready");
  self.postMessage(await ways[way](file, pieceMiB * 1048576, atOnce));
};
"""


def open_page(browser, page):
    browser.get(pathlib.Path(page, "index.html").resolve().as_uri())


def time_page(browser, page, path):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

    open_page(browser, page)
    browser.execute_script("""
        const result = document.getElementById('result');
        document.getElementById('stamp-input').addEventListener(
            'change', () => { window.began = performance.now(); }, {capture: true});
        new MutationObserver(() => {
            if (result.getAttribute('aria-busy') === 'false') window.took = performance.now() - window.began;
        }).observe(result, {attributes: true});""")
    time.sleep(0.5)
    browser.find_element(By.ID, "stamp-input").send_keys(path)
    WebDriverWait(browser, 300, poll_frequency=0.05).until(lambda _: browser.execute_script("return window.took") is not None)
    report = browser.execute_script("return document.getElementById('report').textContent")
    return browser.execute_script("return window.took") / 1000, report


def hold_file(browser, page, path):
    """Opens the page and has its stamp input take `path` without starting a run: the File the
    bare reads read, the same the page is handed."""
    from selenium.webdriver.common.by import By

    open_page(browser, page)
    browser.execute_script("""
        document.getElementById('stamp-input').addEventListener(
            'change', event => { window.held = event.target.files[0]; event.stopImmediatePropagation(); },
            {capture: true});""")
    browser.find_element(By.ID, "stamp-input").send_keys(path)


def time_bare_read(browser, way, size):
    name, piece, at_once = way
    seconds, got = browser.execute_async_script("""
        const [source, way, pieceMiB, atOnce, done] = arguments;
        const worker = new Worker(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})));
        let began;
        worker.onerror = event => done([0, 'the worker failed: ' + event.message]);
        worker.onmessage = ({data}) => {
            if (data === 'ready') {
                began = performance.now();
                worker.postMessage({file: window.held, way, pieceMiB, atOnce});
                return;
            }
            done([(performance.now() - began) / 1000, data]);
            worker.terminate();
        };
        worker.postMessage({});""", BARE_READER, name, piece, at_once)
    if got != size:
        raise SystemExit(f"{way}: read {got} bytes of {size}")
    return seconds


def median_line(label, times):
    return f"{label:62s} {statistics.median(times):7.3f} s median  (runs: {' '.join(f'{t:.3f}' for t in times)})"


def bench_size(browser, pages, folder, size, runs):
    path = os.path.join(folder, f"bench-{size}.bin")
    with open(path, "wb") as f:
        for _ in range(size // MiB):
            f.write(os.urandom(MiB))
        f.write(os.urandom(size % MiB))
    load_before = os.getloadavg()[0]
    page_times, reports = {label: [] for label in pages}, set()
    bare_times = {label: [] for label in WAYS}
    for _ in range(runs):
        for label, page in pages.items():
            took, report = time_page(browser, page, path)
            page_times[label].append(took)
            reports.add(report)
        hold_file(browser, next(iter(pages.values())), path)
        for label, way in WAYS.items():
            bare_times[label].append(time_bare_read(browser, way, size))
    os.remove(path)
    if len(reports) != 1 or f"FILESIZE={size}\n" not in next(iter(reports)):
        raise SystemExit(f"the page reported {reports}")
    fastest = min(WAYS, key=lambda label: statistics.median(bare_times[label]))
    print(f"{size} bytes, {runs} runs each, alternated; load average {load_before:.1f} before, "
          f"{os.getloadavg()[0]:.1f} after")
    for label in pages:
        print(median_line(f"{label}, change to report", page_times[label]))
    for label in WAYS:
        print(median_line(f"bare read: {label}", bare_times[label]))
    for label in pages:
        ratio = statistics.median(page_times[label]) / statistics.median(bare_times[fastest])
        print(f"{label} / fastest bare read ({fastest}): {ratio:.2f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True, help="the folder of the built page")
    parser.add_argument("--baseline", action="append", default=[], help="another build of the page, timed too")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dir", help="where to write the files (default: a temporary folder)")
    args = parser.parse_args()

    from selenium import webdriver

    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu"):
        options.add_argument(argument)
    browser = webdriver.Chrome(options=options)
    browser.set_script_timeout(300)
    folder = tempfile.mkdtemp(prefix="tolvaren-web-bench-", dir=args.dir)
    try:
        print(f"Chromium {browser.capabilities['browserVersion']}, {len(os.sched_getaffinity(0))} usable cores")
        pages = {"the page": args.page, **{f"baseline {path}": path for path in args.baseline}}
        for size in SIZES:
            bench_size(browser, pages, folder, size, args.runs)
    finally:
        browser.quit()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
