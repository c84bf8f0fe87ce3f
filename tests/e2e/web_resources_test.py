"""The browser page in Debian's Chromium, as web_test.py drives it, for what a run takes, leaves
behind and may reach: the memory of Chromium's processes while it runs, the pieces it has on
their way at once, the workers left once it has ended, runs that cannot go on (a module that
cannot compile, a worker that fails), and the channels by which a script in the page could send
a file's bytes away.

    web_resources_test.py --page DIR --read-piece BYTES [--native TOLVAREN --native-check TOLVAREN_CHECK]

Exits 77 (skipped) where selenium, Chromium or its driver is missing.
"""

import contextlib
import http.server
import json
import os
import threading
import time
import unittest
import urllib.request

import web_test as page
from harness import checksum, report

MIB = 2**20
# What a script Chromium runs before the page's own puts at the head of the worker's script
# text to take JSPI away, as web_test.WithoutPausing does: the command then reads each piece
# with FileReaderSync.
NO_JSPI = "delete WebAssembly.Suspending;\n"


def on_new_document(test, source, until=None):
    """Has Chromium run `source` before the page's own scripts in every page `test` opens, until
    the test ends, or until what `until` registers its removal with (an ExitStack's callback)
    calls it."""
    added = test.browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": source})
    (until or test.addCleanup)(test.browser.execute_cdp_cmd, "Page.removeScriptToEvaluateOnNewDocument", added)


def rewrite_worker_source(test, head="", tail="", script="TOLVAREN_WORKER_SOURCE", until=None):
    """Puts `head` before and `tail` after the script text the page sets as `script`: the command's
    worker's (wasi.js, then worker.js), or TOLVAREN_READER_SOURCE, that of the worker that reads
    files for it; in every page `test` opens, as long as on_new_document's `until` says."""
    on_new_document(test, f"""
        let source;
        Object.defineProperty(window, {json.dumps(script)}, {{
          get: () => source,
          set: (text) => {{ source = {json.dumps(head)} + text + {json.dumps(tail)}; }},
        }});""", until)


def chromium_processes(browser):
    """The process ids of every process chromedriver started for `browser`: Chromium's browser
    process and all of its children, the renderer whose threads run the page's workers among
    them."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    # The parent's id follows the name in parentheses, which may hold anything.
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], [browser.service.process.pid]
    while todo:
        parent = todo.pop()
        children = [pid for pid, of in parents.items() if of == parent]
        found += children
        todo += children
    return found


def proportional_set_kib(pid):
    """The process's PSS, in KiB: its pages, each shared one counted as its share among those
    that map it, so that the sum over processes counts every page once. 0 once it has ended."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            return next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
    except (OSError, StopIteration):
        return 0


class MemoryPeak:
    """While in a `with`, samples the sum of Chromium's processes' PSS every 20 ms; `rise` is the
    most it reached above what they held as it began, in MiB."""

    def __init__(self, browser):
        self.browser = browser
        self.stop = threading.Event()
        self.baseline = self.peak = 0

    def total_kib(self):
        return sum(proportional_set_kib(pid) for pid in chromium_processes(self.browser))

    def sample(self):
        while not self.stop.wait(0.02):
            self.peak = max(self.peak, self.total_kib())

    def __enter__(self):
        self.baseline = self.peak = self.total_kib()
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()
        self.peak = max(self.peak, self.total_kib())

    @property
    def rise(self):
        return (self.peak - self.baseline) / 1024

    def told(self):
        return f"{self.rise:.0f} MiB above the {self.baseline / 1024:.0f} MiB Chromium held before the run"


def good_zeros_report(size):
    """tolvaren-check's report on `size` zeros (page.write_sparse with no runs, which takes no
    disk): a stamp of zeros carries the trailer 0, 0, so the check finds it good."""
    return (f"\n\n\nTOLVAREN 1.0 FILESIZE={size}\nTOLVAREN 1.0 STORED=$0\nTOLVAREN 1.0 COMPUTED=$0\n"
            "TOLVAREN 1.0 OK\n")


@unittest.skipUnless(os.path.exists("/proc/self/smaps_rollup"),
                     "no /proc/PID/smaps_rollup to read Chromium's memory from (Linux 4.14 and later)")
class MemoryCase(page.PageTest):
    """The memory a run takes, as Chromium's processes hold it, sampled through the run: what it
    lets go of must be let go. Each bound is half what the run would hold with the pieces kept,
    and about twice what the page takes, on a busy machine too (docs/benchmarks.md, "The browser
    page", has the figures)."""

    def assertRoseLessThan(self, bound_mib, peak):
        print(f"\n  {self.id().rsplit('.', 1)[1]}: {peak.told()}", end=" ", flush=True)
        self.assertLess(peak.rise, bound_mib, f"Chromium's memory rose {peak.told()}")


class Memory(MemoryCase):
    def test_files_checked_one_after_another(self):
        # Two dozen files of a piece each, checked in one run: each one's piece must go once it
        # is closed, or the run ends holding a piece of every file; it may hold half as many.
        size = page.READ_PIECE - 4_099
        paths = [page.write_sparse(self.path(f"zeros-{k:02}.bin"), size, {}) for k in range(24)]
        with MemoryPeak(self.browser) as peak:
            shown, status = self.give("check-input", paths, timeout=300)
        self.assertEqual((shown, status), ("".join(f"zeros-{k:02}.bin: OK\n" for k in range(24)), 0))
        self.assertRoseLessThan(12 * page.READ_PIECE / MIB, peak)


class MemoryWithoutPausing(MemoryCase):
    """As Memory, where the command reads each piece with FileReaderSync (no JSPI)."""

    def setUp(self):
        rewrite_worker_source(self, head=NO_JSPI)
        super().setUp()

    def test_one_large_file(self):
        # A file read one piece after another: the pieces it is past must go, or the whole
        # file is held by the end; half of it may be.
        size = 2_000_000_011
        p = page.write_sparse(self.path("zeros.bin"), size, {})
        with MemoryPeak(self.browser) as peak:
            shown, status = self.give("check-input", [p], timeout=300)
        self.assertEqual((shown, status), (good_zeros_report(size), 0))
        self.assertRoseLessThan(size / 2 / MIB, peak)


# Appended to the worker's script text: counts the bytes of pieces asked for and not yet here,
# the most of them at once and each piece's start as it is asked for, and hands them to the page
# with the run's end, beside the read-ahead the page allows. Counted in the worker, whose event
# loop takes a piece in only while the command waits: what it has asked for between two waits is
# on its way whatever the browser's speed.
COUNT_PIECES = """
wasiImports = ((imports) => (options) => {
  let onTheirWay = 0;
  const pieces = { most: 0, starts: [], allowed: READ_AHEAD_BYTES };
  const readPiece = (file, start, end) => {
    onTheirWay += end - start;
    pieces.most = Math.max(pieces.most, onTheirWay);
    pieces.starts.push(start);
    return options.readPiece(file, start, end).finally(() => { onTheirWay -= end - start; });
  };
  const post = self.postMessage.bind(self);
  self.postMessage = (message, transfer) => post(message.type === "done" ? { ...message, pieces } : message, transfer);
  return imports({ ...options, readPiece });
})(wasiImports);
"""
# Before the page's scripts: window.ended lists the message of each run's end that a worker of
# the page posts.
KEEP_ENDS = """
window.ended = [];
const PageWorker = Worker;
window.Worker = function Worker(url, options) {
  const worker = new PageWorker(url, options);
  worker.addEventListener("message", ({ data }) => { if (data?.type === "done") { window.ended.push(data); } });
  return worker;
};
"""


class PiecesOnTheirWay(page.PageTest):
    def setUp(self):
        on_new_document(self, KEEP_ENDS)
        rewrite_worker_source(self, tail=COUNT_PIECES)
        super().setUp()

    def test_at_most_the_read_ahead(self):
        # A file of many pieces, sparse: each piece is asked for once, front to back, and never
        # more than the page's read-ahead of them is on its way. A file changed partway through
        # a read must find pieces still to be read, which the browser then refuses.
        size = 16 * page.READ_PIECE + 4_099
        shown, status = self.give("check-input", [page.write_sparse(self.path("zeros.bin"), size, {})])
        self.assertEqual((shown, status), (good_zeros_report(size), 0))
        ends = self.script("return window.ended.map(end => end.pieces ?? null)")
        self.assertEqual(len(ends), 1, "the run's end was not seen")
        [pieces] = ends
        self.assertIsNotNone(pieces, "the run's end came without the count: wasi.js's readPiece is no longer counted")
        self.assertEqual(pieces["starts"], list(range(0, size, page.READ_PIECE)))
        self.assertLessEqual(pieces["most"], pieces["allowed"],
                             f"{pieces['most'] / MIB:.0f} MiB of pieces were on their way at once, "
                             f"where the page allows {pieces['allowed'] / MIB:.0f} MiB")


class WorkersLeft(page.PageTest):
    def worker_targets(self):
        targets = self.browser.execute_cdp_cmd("Target.getTargets", {})["targetInfos"]
        return [t for t in targets if t["type"] == "worker"]

    def test_two_after_several_runs(self):
        # The page keeps one pair of workers waiting for the next run, and ends each run's pair
        # with it: after six stamps the pair is all there is, as Chromium counts the page's
        # workers. A worker is gone a moment after it is ended: up to 10 s are allowed.
        for k in range(6):
            content = page.HEAD + page.RANDOM.randbytes(1_000 + k)
            self.assertEqual(self.give("stamp-input", [self.make(content, f"run-{k}.bin")]),
                             (report(len(content), checksum(content)).decode(), 0))
        deadline = time.monotonic() + 10
        while len(self.worker_targets()) != 2 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(len(self.worker_targets()), 2,
                         f"the page's workers after six runs: {[t['url'] for t in self.worker_targets()]}")


# Before the page's scripts: each command's module, once the page sets them, cut to its first
# 3 000 bytes (4 000 characters of base64), which no browser compiles.
CUT_MODULES = """
let modules;
Object.defineProperty(window, 'TOLVAREN_WASM', {
  get: () => modules,
  set: (given) => {
    modules = Object.fromEntries(Object.entries(given).map(([name, base64]) => [name, base64.slice(0, 4000)]));
  },
});
"""


class RunThatCannotGoOn(page.PageTest):
    """Each way a run can fail short of the command's end, as a browser that cannot run it would
    fail it: what the page's scripts are given or run with, and the part of the reason the page
    must show."""

    CASES = {
        "module that cannot compile": (dict(source=CUT_MODULES), "CompileError"),
        # The spare pair of workers is made as the page loads: its error comes before any run.
        "worker's script that throws": (dict(head="throw new Error('the worker script failed');\n"),
                                        "the worker script failed"),
        # wasiImports makes a FileReaderSync where the command cannot wait in its reads.
        "no JSPI and no FileReaderSync": (dict(head=NO_JSPI + "delete self.FileReaderSync;\n"),
                                          "FileReaderSync"),
        "first read not asked for": (dict(tail="""
            wasiImports = ((imports) => (options) => ({
              ...imports(options), startReading() { throw new Error('the first read failed'); },
            }))(wasiImports);"""), "the first read failed"),
        "reader's script that throws": (dict(script="TOLVAREN_READER_SOURCE",
                                              head="throw new Error('the reader script failed');\n"),
                                        "the reader script failed"),
        # Once a run has begun: the reader fails at the first piece asked for.
        "reader failing at a read": (dict(script="TOLVAREN_READER_SOURCE", tail="""
            self.onmessage = ({ data: { port } }) => {
              port.onmessage = () => { throw new Error('the reader failed at a read'); };
            };"""), "the reader failed at a read"),
    }

    def inputs_disabled(self):
        return self.script("return ['stamp-input', 'check-input'].map(id => document.getElementById(id).disabled)")

    def test_run_ends_and_says_why(self):
        # The run ends with the browser's reason, and both inputs take the next run: here the
        # other mode's, without a reload. A run that never ends leaves the page busy for good.
        from selenium.common.exceptions import TimeoutException

        for name, (injection, reason) in self.CASES.items():
            with self.subTest(name), contextlib.ExitStack() as case:
                if "source" in injection:
                    on_new_document(self, injection["source"], until=case.callback)
                else:
                    rewrite_worker_source(self, **injection, until=case.callback)
                self.open_page()
                for input_id in ("stamp-input", "check-input"):
                    self.element(input_id).send_keys(self.make(page.HEAD + b"never read", f"{input_id}.bin"))
                    try:
                        self.wait_until_idle(20)
                    except TimeoutException:
                        self.fail(f"the run from {input_id} had not ended 20 s on: {self.verdict()!r}, "
                                  f"the inputs disabled {self.inputs_disabled()}")
                    verdict = self.verdict()
                    self.assertTrue(verdict.startswith("The browser could not run the command: ") and reason in verdict,
                                    verdict)
                    self.assertEqual(self.inputs_disabled(), [False, False])
                    self.assertTrue(self.script("return document.getElementById('progress-box').hidden"))
                    self.assertFalse(self.element("download").is_displayed(), "a run that failed offers a download")


class UnreadableWithoutPausing(page.Unreadable):
    """web_test.Unreadable's file deleted after it was chosen, where the command reads each
    piece with FileReaderSync (no JSPI): its refusal must reach the command as a failed read."""

    def setUp(self):
        rewrite_worker_source(self, head=NO_JSPI)
        super().setUp()


class Channels(page.PageTest):
    """Every way a script of the page could have the browser send a request, each aimed at a
    server of the test's on 127.0.0.1 that notes every request it hears: the page's policy must
    refuse each before it is made, and name the directive that did."""

    # What each way does with the address `url`, and the directive of the page's policy that
    # must refuse it.
    WAYS = {
        "image": ("new Image().src = url", "img-src"),
        "style image": ("document.body.style.backgroundImage = `url(${url})`", "img-src"),
        "xhr": ("const x = new XMLHttpRequest(); x.open('GET', url); x.send()", "connect-src"),
        "beacon": ("navigator.sendBeacon(url, 'x')", "connect-src"),
        "event source": ("new EventSource(url)", "connect-src"),
        "web socket": ("new WebSocket(url.replace('http:', 'ws:'))", "connect-src"),
        "script": ("const s = document.createElement('script'); s.src = url; document.head.append(s)",
                   "script-src-elem"),
        "style sheet": ("const l = document.createElement('link'); l.rel = 'stylesheet'; l.href = url; "
                        "document.head.append(l)", "style-src-elem"),
        "font": ("new FontFace('leak', `url(${url})`).load().catch(() => {})", "font-src"),
        "frame": ("const f = document.createElement('iframe'); f.src = url; document.body.append(f)", "frame-src"),
        "media": ("new Audio(url).load()", "media-src"),
        "object": ("const o = document.createElement('object'); o.data = url; document.body.append(o)",
                   "object-src"),
        "prefetch": ("const l = document.createElement('link'); l.rel = 'prefetch'; l.href = url; "
                     "document.head.append(l)", "default-src"),
        "form": ("const f = document.createElement('form'); f.method = 'post'; f.action = url; "
                 "document.body.append(f); f.submit()", "form-action"),
    }

    @classmethod
    def setUpClass(cls):
        cls.heard = heard = []

        class Noting(http.server.BaseHTTPRequestHandler):
            def answer(self):
                heard.append(f"{self.command} {self.path}")
                self.send_error(404)

            do_GET = do_POST = do_HEAD = answer

            def log_message(self, *args):
                pass

        cls.server = page.serve_on_loopback(cls, Noting, "a server to hear requests")
        super().setUpClass()

    def url(self, name):
        return f"http://127.0.0.1:{self.server.server_address[1]}/leak/{name.replace(' ', '-')}"

    def test_server_hears_a_request(self):
        # The server the other cases rely on to hear nothing does hear what reaches it.
        before = len(self.heard)
        with self.assertRaises(urllib.error.HTTPError):
            urllib.request.urlopen(self.url("from the test"), timeout=10)
        self.assertEqual(self.heard[before:], ["GET /leak/from-the-test"])

    def test_each_way_refused(self):
        for name, (way, directive) in self.WAYS.items():
            with self.subTest(name):
                self.open_page()
                before = len(self.heard)
                refused = self.refused_by(way, self.url(name))
                # A request may reach the server after the wait for a refusal has ended.
                time.sleep(0 if refused == directive else 1)
                self.assertEqual((refused, self.heard[before:]), (directive, []),
                                 "the directive that refused it, and what the server heard")

    def test_worker_fetch_refused(self):
        # A worker started from a Blob, as the page starts its own, takes the page's policy.
        url = self.url("from a worker")
        before = len(self.heard)
        refused = self.browser.execute_async_script("""
            const [url, done] = arguments;
            const worker = new Worker(URL.createObjectURL(new Blob([`
              self.addEventListener('securitypolicyviolation', e => postMessage(e.effectiveDirective));
              fetch(${JSON.stringify(url)}).catch(() => {});
            `], {type: 'text/javascript'})));
            worker.onmessage = ({data}) => done(data);
            setTimeout(() => done('no policy refused it'), 3000);""", url)
        self.assertEqual((refused, self.heard[before:]), ("connect-src", []),
                         "the directive that refused it, and what the server heard")


if __name__ == "__main__":
    page.main()
