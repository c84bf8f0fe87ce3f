"""The Arduino library as a user takes it: its release zip unpacked into a sketchbook's libraries/
folder, as the IDE's Add .ZIP Library does, and sketches built against it by Debian's
arduino-builder with Debian's AVR core (arduino-core-avr), each into a build folder of its own."""
import os
import re
import subprocess
import zipfile

LIBRARY = "tolvaren-verify"
BOARDS = {"uno": "arduino:avr:uno", "mega": "arduino:avr:mega:cpu=atmega2560"}
# Where Debian puts the AVR core, the builder's own platform file and the compilers.
BUILDER_FOLDERS = ["-hardware", "/usr/share/arduino/hardware", "-hardware", "/usr/share/arduino-builder",
                   "-tools", "/usr/bin"]
# Debian's AVR core does not build as it is: its WString.cpp takes DECIMAL_DIG, which Debian's
# avr-libc does not define (docs/building.md, "The Arduino library").
DEBIAN_CORE = ["-prefs", "compiler.cpp.extra_flags=-DDECIMAL_DIG=17"]
# The builder's report of a sketch's size: flash, then RAM.
SIZE_LINE = re.compile(r"^(Sketch uses|Global variables use) ")


def unpack(zip_path, sketchbook):
    """Unpacks ZIP_PATH into SKETCHBOOK/libraries and returns the library's folder there, or raises
    ValueError where the zip is not one folder, tolvaren-verify/."""
    libraries = os.path.join(sketchbook, "libraries")
    with zipfile.ZipFile(zip_path) as packed:
        tops = sorted({name.split("/", 1)[0] for name in packed.namelist()})
        if tops != [LIBRARY]:
            raise ValueError(f"{zip_path} holds {tops} at its top, not the one folder {LIBRARY}/")
        packed.extractall(libraries)
    return os.path.join(libraries, LIBRARY)


def build(builder, sketch, board, build_path, sketchbook):
    """Builds the sketch folder SKETCH for BOARD (a key of BOARDS) with every warning on, into
    BUILD_PATH, against the libraries of SKETCHBOOK: (the builder's status, its output's lines)."""
    os.makedirs(build_path, exist_ok=True)
    ino = os.path.join(sketch, os.path.basename(sketch) + ".ino")
    command = [builder, "-compile", *BUILDER_FOLDERS, "-libraries", os.path.join(sketchbook, "libraries"),
               "-fqbn", BOARDS[board], "-warnings", "all", *DEBIAN_CORE, "-build-path", build_path, ino]
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace")
    return done.returncode, (done.stdout + done.stderr).splitlines()


def size_report(lines):
    """The builder's report of the sketch's flash and RAM, as it printed them."""
    return [line for line in lines if SIZE_LINE.match(line)]
