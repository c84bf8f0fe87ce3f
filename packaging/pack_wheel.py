"""pack_wheel.py ARTIFACT PLATFORMS OUT_DIR --version V --summary S --readme FILE --license FILE:
packs the two commands of a release artifact (the tarball of a static Linux or a macOS build,
or a Windows zip) into a wheel for pip in OUT_DIR, tagged py3-none-PLATFORMS, PLATFORMS being
platform tags joined by dots as in a wheel's name. pip puts the commands, the wheel's scripts,
on the environment's PATH, and the manual pages, its data, in the environment's share/man/man1
beside them, where man finds them (where the artifact has them: the Windows zip has none). The
licence goes into the .dist-info, and the metadata's description is the README's first section.
Nothing in a wheel is Python, so it fits every Python 3 and asks for none (no Requires-Python).

The wheel module's own packer (`python3 -m wheel pack`) packs the folder that this script lays
out, and writes RECORD, every member's hash. It dates every member SOURCE_DATE_EPOCH where it is
set, writes members in the order of their names and stores no owner, but takes each member's
mode from the file it packs: the files laid out here are 755 (the commands) and 644 (the rest)
whatever the umask."""

import argparse
import os
import subprocess
import sys
import tarfile
import tempfile
import zipfile

import wheel  # the packer, Debian's python3-wheel: its version goes into WHEEL

COMMANDS = ("tolvaren", "tolvaren-check")


def artifact_members(path):
    """{name: bytes} of every file in a tarball or a zip."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as packed:
            return {info.filename: packed.read(info) for info in packed.infolist() if not info.is_dir()}
    with tarfile.open(path, "r:gz") as packed:
        return {info.name: packed.extractfile(info).read() for info in packed.getmembers() if info.isfile()}


def first_section(readme):
    """The README up to its second heading: what the tool is, which the index shows."""
    lines = []
    for line in readme.splitlines():
        if line.startswith("## "):
            break
        lines.append(line)
    return "\n".join(lines).strip() + "\n"


def metadata(args):
    with open(args.readme, encoding="utf-8") as f:
        description = first_section(f.read())
    fields = [("Metadata-Version", "2.1"), ("Name", "tolvaren"), ("Version", args.version),
              ("Summary", args.summary), ("License", "MIT"),
              ("Classifier", "Environment :: Console"),
              ("Classifier", "License :: OSI Approved :: MIT License"),
              ("License-File", "LICENSE"), ("Description-Content-Type", "text/markdown; charset=UTF-8")]
    return "".join(f"{name}: {value}\n" for name, value in fields) + "\n" + description


def wheel_file(platforms, packer_version):
    # Root-Is-Purelib: false, as for any wheel that holds a platform's binaries.
    tags = "".join(f"Tag: py3-none-{platform}\n" for platform in platforms.split("."))
    return (f"Wheel-Version: 1.0\n"
            f"Generator: tolvaren's packaging/pack_wheel.py, packed by wheel {packer_version}\n"
            f"Root-Is-Purelib: false\n{tags}")


def put(path, content, mode):
    os.makedirs(os.path.dirname(path), mode=0o755, exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)
    os.chmod(path, mode)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("artifact")
    parser.add_argument("platforms", help="platform tags joined by dots, as in a wheel's name")
    parser.add_argument("out_dir")
    parser.add_argument("--version", required=True)
    parser.add_argument("--summary", required=True)
    parser.add_argument("--readme", required=True, help="its first section becomes the description")
    parser.add_argument("--license", required=True)
    args = parser.parse_args()

    members = artifact_members(args.artifact)
    # The commands are named as the system names programs: tolvaren, or tolvaren.exe on Windows.
    commands = {name: data for name, data in members.items()
                if os.path.basename(name).removesuffix(".exe") in COMMANDS}
    pages = {name: data for name, data in members.items() if os.path.basename(name).endswith(".1")}
    if len(commands) != len(COMMANDS):
        sys.exit(f"{args.artifact} holds {sorted(commands)}, not the commands {' and '.join(COMMANDS)}")
    name_version = f"tolvaren-{args.version}"
    with tempfile.TemporaryDirectory(prefix="tolvaren-wheel-") as scratch:
        staged = os.path.join(scratch, name_version)
        for name, data in commands.items():
            put(os.path.join(staged, f"{name_version}.data", "scripts", os.path.basename(name)), data, 0o755)
        pages_dir = os.path.join(staged, f"{name_version}.data", "data", "share", "man", "man1")
        for name, data in pages.items():
            put(os.path.join(pages_dir, os.path.basename(name)), data, 0o644)
        info = os.path.join(staged, f"{name_version}.dist-info")
        with open(args.license, "rb") as f:
            put(os.path.join(info, "LICENSE"), f.read(), 0o644)
        put(os.path.join(info, "METADATA"), metadata(args).encode(), 0o644)
        put(os.path.join(info, "WHEEL"), wheel_file(args.platforms, wheel.__version__).encode(), 0o644)
        os.makedirs(args.out_dir, exist_ok=True)
        subprocess.run([sys.executable, "-m", "wheel", "pack", "--dest-dir", args.out_dir, staged],
                       check=True, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
