#!/usr/bin/env python3
"""Times the browser page in Chromium (headless, driven by selenium) stamping a page-cached file
of 100 MiB and an odd few bytes, against the native tool stamping a copy of the same file;
runs alternate so that the machine's drift touches both alike. The page's time is taken inside
the page, from the file input's change event to the end of the run, with the stamped file then
offered; the native tool's is the whole process. Both stamp the same bytes, and their reports
are compared. Prints the medians and the ratio.

    python3 bench/web_page.py --page build/wasi/tolvaren-1.0-web --tool build/release/tolvaren
                              [--runs N] [--dir DIR]

Run it under `taskset -c CORE` to hold Chromium, its driver and the native tool to one core.
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import tempfile
import time

SIZE = 100 * 2**20 + 4_099


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True, help="the folder of the built page")
    parser.add_argument("--tool", required=True, help="the native build's tolvaren")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--dir", help="where to write the file (default: a temporary folder)")
    args = parser.parse_args()

    from selenium import webdriver
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

    folder = tempfile.mkdtemp(prefix="tolvaren-web-bench-", dir=args.dir)
    try:
        original = os.path.join(folder, "bench.bin")
        with open(original, "wb") as f:
            f.write(os.urandom(SIZE))
        copy = os.path.join(folder, "copy.bin")
        options = webdriver.ChromeOptions()
        for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu"):
            options.add_argument(argument)
        browser = webdriver.Chrome(options=options)
        page_times, native_times, reports = [], [], set()
        try:
            for _ in range(args.runs):
                browser.get(pathlib.Path(args.page, "index.html").resolve().as_uri())
                browser.execute_script("""
                    const result = document.getElementById('result');
                    document.getElementById('stamp-input').addEventListener(
                        'change', () => { window.began = performance.now(); }, {capture: true});
                    new MutationObserver(() => {
                        if (result.getAttribute('aria-busy') === 'false') window.took = performance.now() - window.began;
                    }).observe(result, {attributes: true});""")
                browser.find_element(By.ID, "stamp-input").send_keys(original)
                WebDriverWait(browser, 300, poll_frequency=0.05).until(
                    lambda _: browser.execute_script("return window.took") is not None)
                page_times.append(browser.execute_script("return window.took") / 1000)
                reports.add(browser.execute_script("return document.getElementById('report').textContent"))

                shutil.copyfile(original, copy)
                start = time.perf_counter()
                result = subprocess.run([args.tool, copy], stdout=subprocess.PIPE, check=True)
                native_times.append(time.perf_counter() - start)
                reports.add(result.stdout.decode())
        finally:
            browser.quit()
        if len(reports) != 1:
            raise SystemExit(f"the page and the native tool reported differently: {reports}")
        page, native = statistics.median(page_times), statistics.median(native_times)
        print(f"{SIZE} bytes, {args.runs} runs each, {len(os.sched_getaffinity(0))} usable cores")
        print(f"page in Chromium  {page:8.3f} s median  (runs: {' '.join(f'{t:.3f}' for t in page_times)})")
        print(f"native tolvaren   {native:8.3f} s median  (runs: {' '.join(f'{t:.3f}' for t in native_times)})")
        print(f"page / native     {page / native:8.1f}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
