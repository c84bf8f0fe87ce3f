"""The browser page in Debian's Chromium, driven by selenium: opened straight from its folder
(file://) with none of Chromium's rules for local files loosened, files given to its own file
inputs, the stamped file taken from Chromium's downloads. Each result is compared with what the
native build prints and writes for the same file, and with the checksum's own definition.

    web_test.py --page DIR --read-piece BYTES [--native TOLVAREN --native-check TOLVAREN_CHECK]

Exits 77 (skipped) where selenium, Chromium or its driver is missing.
"""

import argparse
import math
import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

from harness import HEADER, ToolTest, checksum, report, trailer

SKIP = 77
PAGE = ""
NATIVE = None
NATIVE_CHECK = None
# The piece the page reads a file in, from web/wasi.js (tests/web.cmake reads it there).
READ_PIECE = 0
RANDOM = random.Random(4343)
HEAD = bytes(range(HEADER))

# What to stamp through the page, by name: the edges of the header, sums at the edge of 16 bits,
# trailers that look like line breaks, and bodies past the reads a block at a time.
STAMPS = {
    "empty": b"",
    "shorter_than_header": HEAD[:31],
    "header_only_55": HEAD,
    "one_body_byte_56": HEAD + b"\xc8",
    "sum_ffff": HEAD + b"\xff" * 257,
    "sum_wraps": HEAD + b"\xff" * 258,
    "high_bytes": HEAD + bytes(range(0x80, 0x100)),
    "trailer_0d_0a": HEAD + b"\xff" * 13 + bytes([0x0D0A - 13 * 0xFF]),
    "over_64k": HEAD + RANDOM.randbytes(70_001),
    "several_mib": HEAD + RANDOM.randbytes(3_333_331),
}
# 100 MiB and an odd number of bytes: read in many pieces, the last one short.
LARGE_SIZE = 100 * 2**20 + 4_099
# Names beyond ASCII, two of them of 100 characters and more, each of more UTF-8 bytes than
# UTF-16 units: the command's arguments are counted in bytes. Each is of 244 bytes at most, the
# longest Chromium saves a download as: it writes it first as NAME.crdownload, within the 255
# bytes a name may have.
NAMES_BEYOND_ASCII = (
    "прошивка 固件.bin",
    "ж" * 120 + ".bin",
    "ÿ" * 50 + "€" * 40 + "🙂" * 4 + " ж" + ".bin",
)
# The page's sentence beside the check's report, by its exit status, and the stamp zone's for
# several files.
CHECK_VERDICTS = {
    0: "Every stamp matches.",
    1: "A stamp does not match, or a file is too short to carry one.",
    2: "A file could not be opened or read.",
}
ONE_AT_A_TIME = "Stamp one file at a time; to check several, drop them on “Check stamped files”."


def check_files():
    """A good stamp, a corrupted one and a file too short to carry one, by name."""
    body = HEAD + RANDOM.randbytes(4_567)
    good = body + trailer(checksum(body))
    corrupted = bytearray(good)
    corrupted[HEADER + 1234] ^= 0x10
    return {"good.bin": good, "corrupted.bin": bytes(corrupted), "short.bin": b"\x07"}


def stamped_across_a_piece_end():
    """Good stamps, by name, whose trailer ends where the page's first read piece ends, lies
    across that end, or begins the next piece, the pieces counted from the file's first byte,
    where the page lays them; and one whose trailer lies across a piece's end counted from the
    body's first byte, where the command's first read begins."""
    body = HEAD + RANDOM.randbytes(READ_PIECE + 1)
    ends = {"file": READ_PIECE, "body": HEADER + READ_PIECE}
    files = {}
    for counted_from, trailer_end in (("file", 0), ("file", 1), ("file", 2), ("body", 1)):
        length = ends[counted_from] + trailer_end
        files[f"piece-from-{counted_from}-{length}.bin"] = body[:length - 2] + trailer(checksum(body[:length - 2]))
    return files


def write_sparse(p, size, runs):
    """Writes `p`, `size` bytes of zeros but for `runs` ({offset: bytes}, none overlapping), as a
    sparse file: one past what 32 bits count costs neither disk nor time to make."""
    with open(p, "wb") as f:
        f.truncate(size)
        for offset, content in runs.items():
            f.seek(offset)
            f.write(content)
    return p


def checksum_of_runs(runs):
    """The checksum of a file of zeros but for `runs` (write_sparse): the zeros add nothing."""
    return sum(sum(content[max(HEADER - offset, 0):]) for offset, content in runs.items()) & 0xFFFF


def random_ends(size):
    """Runs (write_sparse) of random bytes at the front of a file of `size` bytes, its header
    among them, and at its end."""
    return {0: HEAD + RANDOM.randbytes(77), size - 1_000: RANDOM.randbytes(1_000)}


def serve_on_loopback(test_class, handler, what):
    """A server on 127.0.0.1, at a port of its own, answering with handler in a thread of its own
    until test_class's cases are done; the class is skipped where no port can be had."""
    import http.server
    import threading

    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    except OSError as error:
        raise unittest.SkipTest(f"no port on 127.0.0.1 for {what}: {error}")
    threading.Thread(target=server.serve_forever, daemon=True).start()
    test_class.addClassCleanup(server.server_close)
    test_class.addClassCleanup(server.shutdown)
    return server


def skip_reason():
    try:
        import selenium  # noqa: F401
    except ImportError:
        return f"selenium is not installed for {sys.executable} (Debian's python3-selenium)"
    if not (shutil.which("chromium") or shutil.which("chromium-browser")):
        return "Chromium is not installed (Debian's chromium)"
    if not shutil.which("chromedriver"):
        return "chromedriver is not installed (Debian's chromium-driver)"
    return None


def start_browser():
    from selenium import webdriver

    options = webdriver.ChromeOptions()
    # Headless, and as root without the sandbox, which needs user namespaces root cannot give
    # itself here. No option touches how the page may reach its own files.
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu"):
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"download.prompt_for_download": False})
    return webdriver.Chrome(options=options)


class PageTest(ToolTest):
    """One Chromium for the suite; each case loads the page afresh and downloads into a folder
    of its own."""

    @classmethod
    def setUpClass(cls):
        cls.browser = start_browser()
        cls.addClassCleanup(cls.browser.quit)

    def setUp(self):
        super().setUp()
        self.downloads = self.path("downloads")
        os.mkdir(self.downloads)
        self.browser.execute_cdp_cmd("Page.setDownloadBehavior",
                                     {"behavior": "allow", "downloadPath": self.downloads})
        self.open_page()

    def open_page(self):
        self.browser.get(pathlib.Path(PAGE, "index.html").resolve().as_uri())
        self.assertEqual(self.script("return location.protocol"), "file:")

    def script(self, code, *args):
        return self.browser.execute_script(code, *args)

    def element(self, element_id):
        from selenium.webdriver.common.by import By

        return self.browser.find_element(By.ID, element_id)

    def give(self, input_id, paths, timeout=60):
        """Hands `paths` to the page's file input `input_id` and waits for the run to end; gives
        back the report as the page shows it and the exit status it gives."""
        self.element(input_id).send_keys("\n".join(paths))
        return self.wait_for_result(timeout)

    def wait_for_result(self, timeout=60):
        """Waits for the run to end; gives back the report as the page shows it and the exit
        status it gives."""
        from selenium.webdriver.support.ui import WebDriverWait

        WebDriverWait(self.browser, timeout).until(
            lambda _: self.script("return document.getElementById('result').getAttribute('aria-busy')") == "false")
        status = self.script("return document.getElementById('result').dataset.status")
        self.assertIsNotNone(status, self.element("verdict").text)
        self.assertTrue(self.script("return document.getElementById('progress-box').hidden"),
                        "the progress box is on view once the run has ended")
        return self.script("return document.getElementById('report').textContent"), int(status)

    def wait_until_idle(self, timeout=20):
        """Waits for a run, if one started, to end."""
        from selenium.webdriver.support.ui import WebDriverWait

        WebDriverWait(self.browser, timeout).until(
            lambda _: self.script("return document.getElementById('result').getAttribute('aria-busy')") != "true")

    def verdict(self):
        return self.script("return document.getElementById('verdict').textContent")

    def watch_bar(self):
        """From now on, window.seen notes each value the progress bar is given: the part of it
        the bar draws filled (its position, value over max, not the value alone), whether the bar
        was on view then, and the label beside it."""
        self.script("""
            window.seen = [];
            const bar = document.getElementById('progress');
            new MutationObserver(() => window.seen.push(
                [bar.position, !document.getElementById('progress-box').hidden,
                 document.getElementById('progress-percent').textContent]))
              .observe(bar, {attributes: true, attributeFilter: ['value']});""")

    def assertLabelsAreTheBar(self, seen):
        """Each label in `seen` (watch_bar) is the whole percent of the bar drawn filled."""
        wrong = [(fraction, label) for fraction, _, label in seen if label != f"{math.floor(fraction * 100)} %"]
        self.assertEqual(wrong, [], "labels that are not the bar's value")

    def count_runs(self):
        """From now on, window.runs counts the runs the page starts."""
        self.script("""
            window.runs = 0;
            const result = document.getElementById('result');
            new MutationObserver(() => { window.runs += result.getAttribute('aria-busy') === 'true'; })
              .observe(result, {attributes: true, attributeFilter: ['aria-busy']});""")

    def wait_for_runs(self, count, timeout=20):
        """Waits for the page to have started and ended `count` runs since count_runs."""
        from selenium.common.exceptions import TimeoutException
        from selenium.webdriver.support.ui import WebDriverWait

        try:
            WebDriverWait(self.browser, timeout).until(lambda _: self.script(
                "return window.runs >= arguments[0] && "
                "document.getElementById('result').getAttribute('aria-busy') === 'false'", count))
            return
        except TimeoutException:
            pass
        self.fail(f"the page started {self.script('return window.runs')} of {count} runs in {timeout} s")

    def drop(self, zone_id, paths):
        """Drops the files at `paths` on the zone `zone_id`: chosen through the check input, which
        takes several, held back from the page, and dropped."""
        self.script("""
            document.getElementById('check-input').addEventListener(
                'change', event => { window.held = [...event.target.files]; event.stopImmediatePropagation(); },
                {capture: true, once: true});""")
        self.element("check-input").send_keys("\n".join(paths))
        self.script("""
            const dropped = new DataTransfer();
            window.held.forEach(file => dropped.items.add(file));
            document.getElementById(arguments[0]).dispatchEvent(
                new DragEvent('drop', {dataTransfer: dropped, bubbles: true, cancelable: true}));""", zone_id)

    def refused_request(self, url):
        """The directive of the page's policy that refused a POST to `url`, or why none did."""
        return self.browser.execute_async_script("""
            const done = arguments[arguments.length - 1];
            document.addEventListener('securitypolicyviolation', e => done(e.effectiveDirective));
            fetch(arguments[0], {method: 'POST', body: 'x'}).then(
                answer => setTimeout(() => done(`no policy refused it: answered ${answer.status}`), 200),
                () => setTimeout(() => done('no policy refused it'), 200));""", url)

    def refused_by(self, way, url):
        """The directive of the page's policy that refused `way`, a script's text that has the
        browser send a request to `url` (a name it is given), or why none did within 3 s."""
        return self.browser.execute_async_script("""
            const [url, done] = arguments;
            // A refused navigation (a frame, an object) names only the origin it was kept from, a
            // web socket its own scheme.
            const bare = (address) => address.replace(/^[a-z]+:/, '');
            document.addEventListener('securitypolicyviolation', e => {
              if (bare(url).startsWith(bare(e.blockedURI))) { done(e.effectiveDirective); }
            });
            setTimeout(() => done('no policy refused it'), 3000);
            """ + way, url)

    def download(self, name, timeout=60):
        """Clicks the page's download link and gives back the bytes Chromium saved as `name`."""
        link = self.element("download")
        self.assertTrue(link.is_displayed(), "no download is offered")
        self.assertEqual(link.get_attribute("download"), name)
        link.click()
        return self.download_saved(name, timeout)

    def download_saved(self, name, timeout=60):
        """The bytes Chromium saves as `name`, once it has."""
        saved = os.path.join(self.downloads, name)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(saved) and not any(f.endswith(".crdownload") for f in os.listdir(self.downloads)):
                return self.content(saved)
            time.sleep(0.05)
        self.fail(f"Chromium saved no {name} in {timeout} s: {os.listdir(self.downloads)}")

    def native(self, command, content_by_name):
        """What the native build prints, exits with and leaves in each file, run on copies of
        the files by their bare names, as the page names them."""
        if command is None:
            self.skipTest("the native build was not given (--native, --native-check)")
        if not os.path.exists(command):
            self.skipTest(f"{command} is not built: the native build's results are not compared")
        folder = tempfile.mkdtemp(dir=self.dir)
        for name, content in content_by_name.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)
        result = subprocess.run([command, *content_by_name], cwd=folder, stdout=subprocess.PIPE, timeout=120)
        after = {name: self.content(os.path.join(folder, name)) for name in content_by_name}
        return result.stdout.decode(), result.returncode, after

    def native_in_place(self, command, paths):
        """What the native build prints and exits with, run on the files at `paths`, all in one
        folder, by their bare names, as the page names them; a stamp is made in place."""
        if command is None:
            self.skipTest("the native build was not given (--native, --native-check)")
        if not os.path.exists(command):
            self.skipTest(f"{command} is not built: the native build's results are not compared")
        folder = {os.path.dirname(p) for p in paths}.pop()
        result = subprocess.run([command, *(os.path.basename(p) for p in paths)], cwd=folder,
                                stdout=subprocess.PIPE, timeout=120)
        return result.stdout.decode(), result.returncode

    def assertStampedAsNative(self, name, content):
        p = self.make(content, name)
        shown, status = self.give("stamp-input", [p])
        value = checksum(content)
        self.assertEqual(shown, report(len(content), value).decode())
        self.assertEqual(status, 0)
        got = self.download(name)
        self.assertEqual(len(got), len(content) + 2)
        self.assertEqual(got[-2:].hex(), trailer(value).hex())
        self.assertEqual(got, content + trailer(value))
        self.assertEqual(self.content(p), content, "the page changed the original")
        expected_report, expected_status, expected_files = self.native(NATIVE, {name: content})
        self.assertEqual((shown, status), (expected_report, expected_status))
        self.assertEqual(got, expected_files[name])


class Stamps(PageTest):
    def test_table(self):
        for k, (name, content) in enumerate(STAMPS.items()):
            with self.subTest(name, size=len(content)):
                self.open_page()
                self.assertStampedAsNative(f"stamp-{k}-{name}.bin", content)

    def test_names_beyond_ascii(self):
        # Each stamped alone, then all checked at once, as the native build does.
        stamped = {}
        for k, name in enumerate(NAMES_BEYOND_ASCII):
            with self.subTest(name, characters=len(name), bytes=len(name.encode())):
                self.open_page()
                content = HEAD + RANDOM.randbytes(999 + k)
                stamped[name] = content + trailer(checksum(content))
                self.assertStampedAsNative(name, content)
        self.open_page()
        shown, status = self.give("check-input", [self.make(content, name) for name, content in stamped.items()])
        self.assertEqual((shown, status), ("".join(f"{name}: OK\n" for name in stamped), 0))
        self.assertEqual(self.native(NATIVE_CHECK, stamped)[:2], (shown, status))

    def test_page_may_send_nothing(self):
        # The page's own policy forbids every connection, so that no file can leave the machine
        # whatever a script of it tried. Asked of Chromium: a request to this machine itself is
        # refused before it is made, and the policy names why.
        self.assertEqual(self.refused_request("http://127.0.0.1:9/upload"), "connect-src")

    def test_the_same_file_chosen_again_is_stamped_again(self):
        # Without a reload: the input must not keep the file it was given, or choosing the same
        # one again would be no change, and start nothing.
        content = HEAD + b"again"
        p = self.make(content, "again.bin")
        self.count_runs()
        for run in (1, 2):
            with self.subTest(run=run):
                self.element("stamp-input").send_keys(p)
                self.wait_for_runs(run)
                self.assertEqual(self.wait_for_result(), (report(len(content), checksum(content)).decode(), 0))

    def test_page_runs_without_errors(self):
        # Chromium's console: a style or script its policy refused, or a script that threw.
        self.browser.get_log("browser")
        self.open_page()
        shown, status = self.give("stamp-input", [self.make(HEAD + b"console", "console.bin")])
        self.assertEqual(status, 0, shown)
        self.assertEqual([entry["message"] for entry in self.browser.get_log("browser")
                          if entry["level"] in ("SEVERE", "WARNING")], [])

    def test_large_file_shows_progress(self):
        content = HEAD + RANDOM.randbytes(LARGE_SIZE - HEADER)
        name = "large.bin"
        p = self.make(content, name)
        self.watch_bar()
        shown, status = self.give("stamp-input", [p], timeout=300)
        value = checksum(content)
        self.assertEqual((shown, status), (report(len(content), value).decode(), 0))
        seen = self.script("return window.seen")
        partway = [fraction for fraction, visible, _ in seen if visible and 0 < fraction < 1]
        self.assertTrue(partway, f"the bar showed no progress partway: {seen[:5]}...")
        self.assertEqual(partway, sorted(partway), "the bar went backwards")
        self.assertIn([1, True, "100 %"], seen, "the bar never reached its end")
        # The label, the whole percent the bar has reached, beside the bar (strictly between its
        # ends in LargeCheck, whose read is long enough to be seen there).
        self.assertLabelsAreTheBar(seen)
        got = self.download(name, timeout=300)
        self.assertEqual(len(got), len(content) + 2)
        self.assertEqual(got[-2:].hex(), trailer(value).hex())
        self.assertEqual(got[:-2] == content, True, "the stamped file's body is not the original's")
        expected_report, _, expected_files = self.native(NATIVE, {name: content})
        self.assertEqual(shown, expected_report)
        self.assertEqual(got, expected_files[name])


class Checks(PageTest):
    def test_each_alone(self):
        # The report, the status and the page's sentence for it, of every kind of file, and of
        # good stamps whose trailer the page reads at the end of a read piece.
        for name, content in {**check_files(), **stamped_across_a_piece_end()}.items():
            with self.subTest(name, size=len(content)):
                self.open_page()
                p = self.make(content, name)
                shown, status = self.give("check-input", [p])
                if len(content) < 2:
                    expected_status = 1
                    self.assertEqual(shown, f"\nTOLVAREN: file too short to carry a stamp. ({name})\n")
                else:
                    stored, computed = content[-2] | content[-1] << 8, checksum(content[:-2])
                    expected_status = 0 if stored == computed else 1
                    self.assertEqual(shown, f"\n\n\nTOLVAREN 1.0 FILESIZE={len(content)}\nTOLVAREN 1.0 STORED=${stored:x}"
                                            f"\nTOLVAREN 1.0 COMPUTED=${computed:x}\nTOLVAREN 1.0 "
                                            f"{'MISMATCH' if expected_status else 'OK'}\n")
                self.assertEqual(status, expected_status)
                self.assertEqual(self.verdict(), CHECK_VERDICTS[expected_status])
                self.assertFalse(self.element("download").is_displayed(), "a check offers a download")
                self.assertEqual(self.native(NATIVE_CHECK, {name: content})[:2], (shown, status))

    def test_several_at_once(self):
        files = check_files()
        paths = [self.make(content, name) for name, content in files.items()]
        shown, status = self.give("check-input", paths)
        good = files["good.bin"]
        corrupted = files["corrupted.bin"]
        self.assertEqual(shown, "good.bin: OK\n"
                                f"corrupted.bin: MISMATCH (stored ${corrupted[-2] | corrupted[-1] << 8:x}, "
                                f"computed ${checksum(corrupted[:-2]):x})\n"
                                "short.bin: file too short to carry a stamp.\n")
        self.assertEqual(status, 1)
        self.assertNotEqual(checksum(good[:-2]), checksum(corrupted[:-2]))
        self.assertEqual(self.native(NATIVE_CHECK, files)[:2], (shown, status))

    def test_two_files_dropped_on_each_zone(self):
        # The check zone checks both; the stamp zone stamps neither and says why, with no run.
        files = check_files()
        expected = {
            "check": (CHECK_VERDICTS[1], "short.bin: file too short to carry a stamp.\ngood.bin: OK\n", "1"),
            "stamp": (ONE_AT_A_TIME, "", None),
        }
        for zone, (verdict, shown, status) in expected.items():
            with self.subTest(zone):
                self.open_page()
                self.drop(zone, [self.make(files[name], name) for name in ("short.bin", "good.bin")])
                self.wait_until_idle()
                self.assertEqual((self.verdict(), self.script("return document.getElementById('report').textContent"),
                                  self.script("return document.getElementById('result').dataset.status ?? null")),
                                 (verdict, shown, status))
                self.assertFalse(self.element("download").is_displayed(), "a download is offered")

    def test_a_stamp_the_page_made_checks(self):
        content = HEAD + RANDOM.randbytes(12_345)
        shown, status = self.give("stamp-input", [self.make(content, "fresh.bin")])
        self.assertEqual(status, 0, shown)
        stamped = self.download("fresh.bin")
        self.open_page()
        shown, status = self.give("check-input", [self.make(stamped, "fresh-stamped.bin")])
        self.assertTrue(shown.endswith("TOLVAREN 1.0 OK\n"), shown)
        self.assertEqual(status, 0)


class Unreadable(PageTest):
    def test_file_gone_after_it_was_chosen(self):
        # The file is chosen (its size taken then, as the page takes it), held back from the page
        # while it is deleted, and then handed on: the browser can no longer read it, and the
        # page says so beside the tool's own message, in each mode.
        expected = {
            "stamp-input": ("\n\n\nTOLVAREN: error reading file. ({})\n", 1, "Not stamped."),
            "check-input": ("\nTOLVAREN: error reading file. ({})\n", 2, CHECK_VERDICTS[2]),
        }
        for input_id, (shown, status, verdict) in expected.items():
            with self.subTest(input_id):
                self.open_page()
                name = f"gone-from-{input_id}.bin"
                p = self.make(HEAD + RANDOM.randbytes(5_003), name)
                self.script("""
                    document.getElementById(arguments[0]).addEventListener(
                        'change',
                        event => { window.held = event.target.files[0].size; event.stopImmediatePropagation(); },
                        {capture: true, once: true});""", input_id)
                self.element(input_id).send_keys(p)
                self.assertEqual(self.script("return window.held"), HEADER + 5_003)
                os.remove(p)
                self.script("document.getElementById(arguments[0]).dispatchEvent(new Event('change'))", input_id)
                self.assertEqual(self.wait_for_result(), (shown.format(name), status))
                self.assertEqual(self.verdict(), verdict)
                note = self.element("browser-note")
                self.assertTrue(note.is_displayed(), "no sentence says that the browser could not read the file")
                self.assertIn(f"The browser could not read {name}", note.text)
                self.assertFalse(self.element("download").is_displayed(), "a file that was not stamped is offered")


class StaticHost(PageTest):
    """The same page served over HTTP from its folder, as any static host would serve it."""

    @classmethod
    def setUpClass(cls):
        import functools
        import http.server

        # Every request the server answers, as "METHOD /path".
        cls.requests = requests = []

        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_request(self, *args):
                requests.append(f"{self.command} {self.path}")

            def log_message(self, *args):
                pass

        cls.server = serve_on_loopback(cls, functools.partial(Quiet, directory=PAGE), "a static server")
        super().setUpClass()

    def open_page(self):
        self.browser.get(f"http://127.0.0.1:{self.server.server_address[1]}/index.html")
        self.assertEqual(self.script("return location.protocol"), "http:")

    def test_stamp_and_check(self):
        content = HEAD + RANDOM.randbytes(54_321)
        self.assertStampedAsNative("served.bin", content)
        self.open_page()
        stamped = content + trailer(checksum(content))
        self.assertEqual(self.give("check-input", [self.make(stamped, "served-stamped.bin")])[1], 0)

    def test_page_may_send_nothing_to_its_own_origin(self):
        # Served, the page has an origin a policy of 'self' would let it reach: its own allows no
        # connection even there, and the server hears nothing of the request.
        before = len(self.requests)
        refused = self.refused_request(self.script("return location.origin") + "/upload")
        self.assertEqual(self.requests[before:], [], "the server was sent a request")
        self.assertEqual(refused, "connect-src")

    def test_page_may_load_no_image_from_its_own_origin(self):
        # An image's address carries bytes as a request's body does: the page shows no image,
        # and its policy lets none load, from its own origin either.
        for name, way in (("image", "new Image().src = url"),
                          ("style image", "document.body.style.backgroundImage = `url(${url})`")):
            with self.subTest(name):
                self.open_page()
                url = self.script("return location.origin") + f"/leak?{name.replace(' ', '-')}"
                before = len(self.requests)
                refused = self.refused_by(way, url)
                # A request may reach the server after the wait for a refusal has ended.
                time.sleep(0 if refused == "img-src" else 1)
                self.assertEqual((refused, self.requests[before:]), ("img-src", []),
                                 "the directive that refused it, and what the server heard")


class ProgressBox(PageTest):
    def test_hidden_once_a_run_has_ended(self):
        # A small file's run shows the box only once it has lasted a moment (page.js,
        # barDelayMs): a run that ended sooner must not have it appear afterwards. Each change of
        # the box is noted with whether a run was going; a run that outlasted the moment, on a
        # busy machine, shows nothing of this, and is made again, up to five times.
        content = HEAD + b"quick"
        p = self.make(content, "quick.bin")
        for _ in range(5):
            self.open_page()
            self.script("""
                window.boxes = [];
                const box = document.getElementById('progress-box');
                new MutationObserver(() => window.boxes.push(
                    [box.hidden, document.getElementById('result').getAttribute('aria-busy')]))
                  .observe(box, {attributes: true, attributeFilter: ['hidden']});""")
            self.assertEqual(self.give("stamp-input", [p]), (report(len(content), checksum(content)).decode(), 0))
            time.sleep(1)
            boxes = self.script("return window.boxes")
            if [False, "true"] in boxes:
                continue
            self.assertNotIn([False, "false"], boxes, "the progress box came on view after the run had ended")
            self.assertTrue(self.script("return document.getElementById('progress-box').hidden"))
            return
        self.skipTest("each of five runs of a small file outlasted the moment before its progress box shows")


class Keyboard(PageTest):
    def test_result_takes_the_focus(self):
        shown, _ = self.give("stamp-input", [self.make(HEAD + b"focus", "focus.bin")])
        self.assertIn("CHECKSUM=", shown)
        self.assertEqual(self.script("return document.activeElement.id"), "result-heading")

    def test_tab_reaches_the_inputs_and_the_download(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys

        def tab():
            ActionChains(self.browser).send_keys(Keys.TAB).perform()
            return self.script("return document.activeElement.id")

        self.assertEqual([tab(), tab()], ["stamp-input", "check-input"])
        self.give("stamp-input", [self.make(HEAD + b"keys", "keys.bin")])
        self.assertEqual(tab(), "download")
        ActionChains(self.browser).send_keys(Keys.ENTER).perform()
        self.assertEqual(self.download_saved("keys.bin"), HEAD + b"keys" + trailer(checksum(HEAD + b"keys")))

    def test_inputs_have_labels(self):
        for input_id in ("stamp-input", "check-input"):
            with self.subTest(input_id):
                labels = self.script(f"return [...document.getElementById('{input_id}').labels].map(l => l.textContent)")
                self.assertTrue(labels and labels[0].strip(), labels)


class Drops(PageTest):
    def test_a_file_dropped_on_each_zone(self):
        content = HEAD + RANDOM.randbytes(6_007)
        value = checksum(content)
        stamped = content + trailer(value)
        for zone_id, name, given, expected in (
                ("stamp", "dropped.bin", content, (report(len(content), value).decode(), 0)),
                ("check", "dropped-stamped.bin", stamped, (f"\n\n\nTOLVAREN 1.0 FILESIZE={len(stamped)}\n"
                                                           f"TOLVAREN 1.0 STORED=${value:x}\nTOLVAREN 1.0 COMPUTED=${value:x}\n"
                                                           "TOLVAREN 1.0 OK\n", 0))):
            with self.subTest(zone_id):
                self.open_page()
                self.drop(zone_id, [self.make(given, name)])
                self.assertEqual(self.wait_for_result(), expected)
                if zone_id == "stamp":
                    self.assertEqual(self.download(name), stamped)
                else:
                    self.assertFalse(self.element("download").is_displayed(), "a check offers a download")


class LargeCheck(PageTest):
    def test_large_file_shows_progress(self):
        # The check mode reads as the stamp does: the bar moves partway and reaches its end.
        body = HEAD + RANDOM.randbytes(LARGE_SIZE - 2 - HEADER)
        value = checksum(body)
        p = self.make(body + trailer(value), "large-stamped.bin")
        self.watch_bar()
        shown, status = self.give("check-input", [p], timeout=300)
        self.assertEqual((shown, status), (f"\n\n\nTOLVAREN 1.0 FILESIZE={LARGE_SIZE}\nTOLVAREN 1.0 STORED=${value:x}\n"
                                           f"TOLVAREN 1.0 COMPUTED=${value:x}\nTOLVAREN 1.0 OK\n", 0))
        seen = self.script("return window.seen")
        self.assertTrue([f for f, visible, _ in seen if visible and 0 < f < 1],
                        f"the bar showed no progress partway: {seen}")
        self.assertEqual(seen[-1][:2], [1, True], "the bar did not end at its end")


    def test_label_says_the_bar_partway(self):
        # A read the page takes well over a second for, so that the bar is seen in its middle: a
        # sparse file of zeros, which its trailer of two zeros stamps, read in many pieces. The
        # label beside each value is the bar's whole percent, and some lie strictly between.
        name = "long-zeros.bin"
        p = os.path.join(self.dir, name)
        with open(p, "wb") as f:
            f.truncate(40 * READ_PIECE + 4_099)
        self.watch_bar()
        shown, status = self.give("check-input", [p], timeout=300)
        self.assertEqual((shown, status), (f"\n\n\nTOLVAREN 1.0 FILESIZE={40 * READ_PIECE + 4_099}\n"
                                           "TOLVAREN 1.0 STORED=$0\nTOLVAREN 1.0 COMPUTED=$0\nTOLVAREN 1.0 OK\n", 0))
        seen = self.script("return window.seen")
        self.assertLabelsAreTheBar(seen)
        self.assertTrue([fraction for fraction, _, _ in seen if 0 < math.floor(fraction * 100) < 100],
                        f"no label strictly between 0 and 100 %: {seen}")


class ChangedWhileRead(PageTest):
    def test_file_changed_partway(self):
        # A file far longer than the pieces read ahead, all zeros and sparse, so that it costs
        # neither disk nor time to make; changed once the bar shows the read begun, while most of
        # it is still unread. The browser refuses the pieces it reads after the change: the
        # tool's read error, the browser's sentence and no download.
        name = "changing.bin"
        p = os.path.join(self.dir, name)
        with open(p, "wb") as f:
            f.truncate(64 * READ_PIECE + 4_099)
        self.element("stamp-input").send_keys(p)
        from selenium.webdriver.support.ui import WebDriverWait

        begun = WebDriverWait(self.browser, 60, poll_frequency=0.005).until(
            lambda _: float(self.element("progress").get_attribute("value")) or None)
        stat = os.stat(p)
        os.utime(p, ns=(stat.st_atime_ns, stat.st_mtime_ns + 5 * 10**9))
        self.assertLess(begun, 0.5, "the read was past half before the file changed")
        self.assertEqual(self.wait_for_result(120), (f"\n\n\nTOLVAREN: error reading file. ({name})\n", 1))
        self.assertIn(f"The browser could not read {name}", self.element("browser-note").text)
        self.assertFalse(self.element("download").is_displayed(), "a file changed while it was read is offered")


class WithoutPausing(PageTest):
    """The page in a browser that cannot pause the command in a read (no JSPI): the command's
    worker runs without WebAssembly.Suspending, and reads each piece with FileReaderSync as the
    command asks for it."""

    def setUp(self):
        # Before the page's scripts: the worker's script text, once the page sets it, begins by
        # taking JSPI away.
        added = self.browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            let source;
            Object.defineProperty(window, 'TOLVAREN_WORKER_SOURCE', {
              get: () => source,
              set: (text) => { source = 'delete WebAssembly.Suspending;\\n' + text; },
            });"""})
        self.addCleanup(self.browser.execute_cdp_cmd, "Page.removeScriptToEvaluateOnNewDocument", added)
        super().setUp()

    def test_stamps(self):
        # Bodies within a piece, and across the end of one into the next.
        for name, content in (("several_mib", STAMPS["several_mib"]),
                              ("past_a_piece", HEAD + RANDOM.randbytes(READ_PIECE + 4_099))):
            with self.subTest(name, size=len(content)):
                self.open_page()
                self.assertStampedAsNative(f"paused-{name}.bin", content)

    def test_several_checked(self):
        good = HEAD + RANDOM.randbytes(4_567)
        good += trailer(checksum(good))
        files = {"first.bin": good, "second.bin": good[:-1] + bytes([good[-1] ^ 1])}
        shown, status = self.give("check-input", [self.make(content, name) for name, content in files.items()])
        self.assertEqual((shown, status), ("first.bin: OK\n"
                                           f"second.bin: MISMATCH (stored ${good[-2] | (good[-1] ^ 1) << 8:x}, "
                                           f"computed ${checksum(good[:-2]):x})\n", 1))

class PastTwoAndFourGiB(PageTest):
    def test_checked_alone(self):
        # Stamped files past 2 GiB and past 4 GiB, sparse, of zeros but for random bytes at their
        # front and end (the first file's end lies past 2 GiB, the second's across 4 GiB) and
        # across 2 GiB in the second: a size, an offset or a piece's start kept in 32 bits,
        # signed or not, counts or reads another file, which the report shows. Checked, not
        # stamped, so that Chromium saves no copy of them; stamped by the native build.
        for body_size, across in ((2**31 + 1_001, ()), (2**32 + 99, (2**31,))):
            name = f"past-{body_size}.bin"
            with self.subTest(name):
                self.open_page()
                runs = random_ends(body_size)
                runs.update({at - 13: RANDOM.randbytes(29) for at in across})
                p = write_sparse(self.path(name), body_size, runs)
                self.assertEqual(self.native_in_place(NATIVE, [p])[1], 0)
                value = checksum_of_runs(runs)
                shown, status = self.give("check-input", [p], timeout=300)
                self.assertEqual((shown, status), (f"\n\n\nTOLVAREN 1.0 FILESIZE={body_size + 2}\n"
                                                   f"TOLVAREN 1.0 STORED=${value:x}\nTOLVAREN 1.0 COMPUTED=${value:x}\n"
                                                   "TOLVAREN 1.0 OK\n", 0))
                self.assertEqual(self.native_in_place(NATIVE_CHECK, [p]), (shown, status))


class SeveralLargeChecked(PageTest):
    def test_bar_counts_every_file(self):
        # Three stamped files of several read pieces each, checked at once: the bar counts what
        # is read of all three, so it goes back neither where one file ends and the next begins
        # nor anywhere else, and it ends full, with its label.
        paths = []
        for k, body_size in enumerate((3 * READ_PIECE + 4_097, 2 * READ_PIECE + 5, 5 * READ_PIECE + 1_001)):
            paths.append(write_sparse(self.path(f"several-{k}.bin"), body_size, random_ends(body_size)))
        for p in paths:
            self.assertEqual(self.native_in_place(NATIVE, [p])[1], 0)
        self.watch_bar()
        shown, status = self.give("check-input", paths, timeout=300)
        self.assertEqual((shown, status), ("".join(f"several-{k}.bin: OK\n" for k in range(3)), 0))
        self.assertEqual(self.native_in_place(NATIVE_CHECK, paths), (shown, status))
        seen = self.script("return window.seen")
        drawn = [fraction for fraction, visible, _ in seen if visible]
        self.assertEqual(drawn, sorted(drawn), "the bar went back")
        self.assertEqual(seen[-1], [1, True, "100 %"], "the bar did not end full")
        self.assertLabelsAreTheBar(seen)


# Reads of the command's (fd_pread), as the command's worker makes them, each far wider than the
# tool's own blocks: one wider than all the pieces read ahead, from where a body begins; one from
# a piece's last bytes, past the pieces read ahead from there; one past the file's end. Each is
# answered with its errno, the bytes it read and their CRC-32, with wasi.js's own calls on a
# memory of the test's.
WIDE_READS = """
self.onmessage = async ({ data: { file, port } }) => {
  if (!WASI_CAN_WAIT) {
    self.postMessage({ skipped: "this Chromium cannot pause a command in a read (JSPI)" });
    return;
  }
  const reads = [
    [55, READ_AHEAD_BYTES + 4099],
    [2 * READ_PIECE_BYTES - 7, READ_AHEAD_BYTES - READ_PIECE_BYTES + 7 + 3],
    [file.size - 5001, READ_AHEAD_BYTES + 11],
  ];
  // The call itself, as wasi.js hands it to WebAssembly.Suspending, so that it can be made here.
  const Suspending = WebAssembly.Suspending;
  let pread = null;
  WebAssembly.Suspending = function (call) {
    pread = call;
    return new Suspending(call);
  };
  const unreadable = [];
  const wasi = wasiImports({
    args: ["tolvaren-check", "wide.bin"], files: [{ name: "wide.bin", file }], writable: false,
    onRead() {}, onUnreadable: (e) => unreadable.push(e.name), readPiece: pieceReader(port),
  });
  WebAssembly.Suspending = Suspending;
  const buffer = 65536;
  const memory = new WebAssembly.Memory({ initial: 2 + Math.ceil(Math.max(...reads.map(([, n]) => n)) / 65536) });
  wasi.bind({ exports: { memory } });
  const view = new DataView(memory.buffer);
  const name = new TextEncoder().encode("wide.bin");
  new Uint8Array(memory.buffer).set(name, 0);
  const calls = wasi.imports.wasi_snapshot_preview1;
  const opened = calls.path_open(3, 0, 0, name.length, 0, 2n, 0n, 0, 64);
  const fd = view.getUint32(64, true);
  const table = new Int32Array(256).map((_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c;
  });
  const crc32 = (bytes) => {
    let c = -1;
    for (let k = 0; k < bytes.length; ++k) c = table[(c ^ bytes[k]) & 0xFF] ^ (c >>> 8);
    return (c ^ -1) >>> 0;
  };
  const answers = [];
  for (const [offset, length] of reads) {
    view.setUint32(128, buffer, true);
    view.setUint32(132, length, true);
    const errno = await pread(fd, 128, 1, BigInt(offset), 136);
    const got = view.getUint32(136, true);
    answers.push({ offset, length, errno, got, crc: crc32(new Uint8Array(memory.buffer, buffer, got)) });
  }
  self.postMessage({ opened, answers, unreadable, readAhead: READ_AHEAD_BYTES });
};
"""


class WideReads(PageTest):
    def test_wider_than_the_pieces_read_ahead(self):
        # The tool reads in blocks far narrower than the pieces the page reads ahead, but a read of
        # any width must be answered whole where the command waits in its reads (JSPI), where there
        # is no FileReaderSync to read a piece at the read. wasi.js's reads made directly in a
        # worker of the page's own script text, beside its own reader's worker, on a sparse file
        # of random bytes at each piece's ends.
        size = 9 * READ_PIECE + 4_099
        runs = {at + READ_PIECE - 1_000: RANDOM.randbytes(2_000) for at in range(0, 8 * READ_PIECE, READ_PIECE)}
        runs[0] = HEAD + RANDOM.randbytes(77)
        runs[size - 1_000] = RANDOM.randbytes(1_000)
        p = write_sparse(self.path("wide.bin"), size, runs)
        self.script("""
            document.getElementById('check-input').addEventListener(
                'change', event => { window.held = event.target.files[0]; event.stopImmediatePropagation(); },
                {capture: true, once: true});""")
        self.element("check-input").send_keys(p)
        self.browser.set_script_timeout(120)
        answer = self.browser.execute_async_script("""
            const [test, done] = arguments;
            const script = (text) => URL.createObjectURL(new Blob([text], {type: 'text/javascript'}));
            const worker = new Worker(script(TOLVAREN_WORKER_SOURCE + '\\n' + test));
            const reader = new Worker(script(TOLVAREN_READER_SOURCE));
            const { port1, port2 } = new MessageChannel();
            reader.postMessage({ port: port2 }, [port2]);
            worker.onerror = event => done({ failed: event.message });
            worker.onmessage = ({ data }) => { done(data); worker.terminate(); reader.terminate(); };
            worker.postMessage({ file: window.held, port: port1 }, [port1]);""", WIDE_READS)
        if "skipped" in answer:
            self.skipTest(answer["skipped"])
        self.assertNotIn("failed", answer)
        self.assertEqual(answer["opened"], 0)
        with open(p, "rb") as f:
            for read in answer["answers"]:
                with self.subTest(offset=read["offset"], length=read["length"]):
                    f.seek(read["offset"])
                    expected = f.read(read["length"])
                    self.assertGreater(read["length"], answer["readAhead"] - READ_PIECE)
                    self.assertEqual((read["errno"], read["got"], read["crc"]), (0, len(expected), zlib.crc32(expected)))
        self.assertEqual(answer["answers"][-1]["got"], 5_001, "the read past the end is not short")
        self.assertEqual(answer["unreadable"], [])


def main():
    global PAGE, NATIVE, NATIVE_CHECK, READ_PIECE
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True, help="the folder of the built page, index.html in it")
    parser.add_argument("--read-piece", type=int, required=True,
                        help="the bytes the page reads a file in at a time (web/wasi.js's READ_PIECE_BYTES)")
    parser.add_argument("--native", help="the native build's tolvaren, whose results the page must match")
    parser.add_argument("--native-check", help="the native build's tolvaren-check")
    args, rest = parser.parse_known_args()
    PAGE = args.page
    READ_PIECE = args.read_piece
    NATIVE = args.native and os.path.abspath(args.native)
    NATIVE_CHECK = args.native_check and os.path.abspath(args.native_check)
    reason = skip_reason()
    if reason:
        print(f"SKIPPED: {reason}")
        raise SystemExit(SKIP)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
