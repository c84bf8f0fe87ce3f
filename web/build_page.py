"""build_page.py OUT STAMP_WASM CHECK_WASM [FILE...]: writes the browser page into the folder OUT,
its static files copied and tolvaren-code.js made from the two commands' .wasm and the worker's
scripts, so that the page runs opened straight from the folder; each FILE (the licence) is
copied beside them."""

import base64
import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
STATIC = ("index.html", "style.css", "page.js")
# The worker's scripts, in the order they run in it, and the script of the worker that reads
# files for it.
WORKER = ("wasi.js", "worker.js")
READER = "reader.js"


def read(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        return f.read()


def wasm_base64(path):
    with open(path, "rb") as f:
        return base64.b64encode(f.read()).decode("ascii")


def main():
    out, stamp_wasm, check_wasm, *extra = sys.argv[1:]
    os.makedirs(out, exist_ok=True)
    for name in STATIC:
        shutil.copyfile(os.path.join(HERE, name), os.path.join(out, name))
    for path in extra:
        shutil.copyfile(path, os.path.join(out, os.path.basename(path)))
    worker = "\n".join(read(name) for name in WORKER)
    wasm = {"tolvaren": wasm_base64(stamp_wasm), "tolvaren-check": wasm_base64(check_wasm)}
    # json.dumps with its ASCII escapes is a JavaScript string literal too.
    code = ("// Made by build_page.py from the commands' .wasm and the worker's scripts.\n"
            f"var TOLVAREN_WASM = {json.dumps(wasm, sort_keys=True)};\n"
            f"var TOLVAREN_WORKER_SOURCE = {json.dumps(worker)};\n"
            f"var TOLVAREN_READER_SOURCE = {json.dumps(read(READER))};\n")
    with open(os.path.join(out, "tolvaren-code.js"), "w", encoding="ascii", newline="\n") as f:
        f.write(code)


if __name__ == "__main__":
    main()
