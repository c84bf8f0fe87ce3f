"""The loader's check as a firmware's build takes it from the installed package: tests/consumer/
firmware, a project of C and one of C++, built with find_package and -Dtolvaren_DIR= for each
board family's toolchain (tests/consumer/firmware/toolchains) and for the host, against an install
tree that `cmake --install` made; once against the tree as the .deb lays it out (prefix /usr,
staged with DESTDIR); and the README's copy of the library's folder, compiled as the README
writes it and linked by the C compiler. Each firmware must link with no part of a C++ runtime,
no unwinder and no heap, with the library compiled once, for the firmware's own processor, from
no include folder but the package's own.

    firmware_package_test.py --build BUILD_DIR
"""

import argparse
import glob
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness import checksum, trailer

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
FIRMWARE = os.path.join(ROOT, "tests", "consumer", "firmware")
TOOLCHAINS = os.path.join(FIRMWARE, "toolchains")

# Each family's toolchain file, the prefix of its tools, what must be installed for it (a
# compiler and its C library), the flags that link a program with that C library, and whether
# the toolchain has no C++ runtime (no libstdc++ is installed for Arm, none exists for RISC-V).
FAMILIES = {
    "arm-none-eabi": ("arm-none-eabi-", "/usr/lib/picolibc/arm-none-eabi/picolibc.specs",
                      "gcc-arm-none-eabi and picolibc-arm-none-eabi",
                      "--specs=picolibc.specs --oslib=semihost --crt0=semihost", True),
    "avr": ("avr-", "/usr/lib/avr/include/stdint.h", "gcc-avr and avr-libc", "", False),
    "riscv-unknown-elf": ("riscv64-unknown-elf-", "/usr/lib/picolibc/riscv64-unknown-elf/picolibc.specs",
                          "gcc-riscv64-unknown-elf and picolibc-riscv64-unknown-elf",
                          "--specs=picolibc.specs --oslib=semihost --crt0=semihost", True),
}
# Each board: its family and the flags that name its processor. The two Cortex-M cores take
# kernels of their own.
BOARDS = {
    "cortex-m0": ("arm-none-eabi", "-mcpu=cortex-m0 -mthumb"),
    "cortex-m4": ("arm-none-eabi", "-mcpu=cortex-m4 -mthumb"),
    "atmega328p": ("avr", "-mmcu=atmega328p"),
    "rv32imac": ("riscv-unknown-elf", "-march=rv32imac -misa-spec=2.2 -mabi=ilp32"),
}
# Each of the README's compile lines for the copy, by the compiler that starts it: the family whose
# C compiler links its objects, the board the line is for, and what the README adds to the link.
# clang compiles for Cortex-M, GCC links.
README_LINES = {"arm-none-eabi-g++": ("arm-none-eabi", "cortex-m4", ""),
                "clang++": ("arm-none-eabi", "cortex-m0", "-Wl,-z,noexecstack"),
                "avr-g++": ("avr", "atmega328p", ""), "riscv64-unknown-elf-g++": ("riscv-unknown-elf", "rv32imac", "")}
# The projects, of C and of C++, each with the toolchain's C++ flags as g++ takes them by default
# (exceptions on) and with -fno-exceptions, and the target built of each: all of them, but for
# C++ with exceptions on, where a call of the firmware's own that may throw takes the unwinder
# whatever the library does, the loader alone, whose code calls nothing but the library.
NO_EXCEPTIONS = "-fno-exceptions -fno-rtti"
PROJECTS = (("C", "", "all"), ("C", NO_EXCEPTIONS, "all"), ("CXX", NO_EXCEPTIONS, "all"), ("CXX", "", "loader.elf"))

# What a firmware must not take: the C++ runtime's symbols (the unwinder, exceptions, RTTI,
# operator new and libstdc++'s own) and the heap.
RUNTIME_SYMBOL = re.compile(r"^(_Unwind_|__aeabi_unwind_cpp_|__gxx_personality|__cxa_|_ZN?K?St|_ZT[ISV]|"
                            r"_Zn[wa]|_Zd[la]|(malloc|calloc|realloc|free|_?sbrk)$)")
RUNTIME_MEMBER = re.compile(r"(libstdc\+\+|libsupc\+\+)\.a\(|\((unwind|pr-support|libunwind)[^)]*\)|malloc")
# What names the processor that an object is for, in readelf's words.
PROCESSOR_LINE = re.compile(r"^\s*(Flags:|Tag_(CPU_name|CPU_arch|CPU_arch_profile|THUMB_ISA_use|ARM_ISA_use|"
                            r"FP_arch|RISCV_arch):)")

# Set by main(): the install trees.
PREFIX = ""
STAGE = ""


def run(argv, **kwargs):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                          text=True, timeout=300, **kwargs)


def package_dir(root):
    return os.path.join(root, "share", "cmake", "tolvaren")


def missing(family):
    """Why a family cannot be built here, or None."""
    tools, needed, packages, *_ = FAMILIES[family]
    if shutil.which(tools + "gcc") and os.path.exists(needed):
        return None
    return f"needs {packages}"


class Firmware(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tolvaren-firmware-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def configure(self, build, board, language, cxx_flags, root=None, cxx_cpu=None):
        argv = ["cmake", "-S", FIRMWARE, "-B", build, f"-DFIRMWARE_LANGUAGE={language}",
                f"-Dtolvaren_DIR={package_dir(root or PREFIX)}"]
        if board is not None:
            family, cpu = BOARDS[board]
            argv += [f"-DCMAKE_TOOLCHAIN_FILE={os.path.join(TOOLCHAINS, family + '.cmake')}",
                     f"-DTOOLCHAIN_CPU={cpu}", f"-DTOOLCHAIN_CXX_FLAGS={cxx_flags}"]
            if language == "CXX" and FAMILIES[family][4]:
                argv.append("-DTOOLCHAIN_CXX_LINKED_BY_C=ON")
            if cxx_cpu is not None:
                argv.append(f"-DTOOLCHAIN_CXX_CPU={cxx_cpu}")
        else:
            argv.append(f"-DCMAKE_CXX_FLAGS={cxx_flags}")
        return run(argv)

    def build(self, board, language, cxx_flags, root=None, target="all"):
        build = os.path.join(self.dir, f"{board or 'host'}-{language}-{len(cxx_flags)}")
        result = self.configure(build, board, language, cxx_flags, root)
        self.assertEqual(result.returncode, 0, result.stdout)
        result = run(["cmake", "--build", build, "-j2", "--target", target])
        self.assertEqual(result.returncode, 0, result.stdout)
        return build

    def tools(self, board):
        return FAMILIES[BOARDS[board][0]][0] if board else ""

    def processor(self, tools, path):
        result = run([tools + "readelf", "-h", "-A", path])
        self.assertEqual(result.returncode, 0, result.stdout)
        return [line.strip() for line in result.stdout.splitlines() if PROCESSOR_LINE.match(line)]

    def assertNoRuntime(self, tools, path):
        result = run([tools + "nm", path])
        self.assertEqual(result.returncode, 0, result.stdout)
        taken = [line.split()[-1] for line in result.stdout.splitlines()
                 if line.strip() and RUNTIME_SYMBOL.match(line.split()[-1])]
        self.assertEqual(taken, [], f"{path} takes a part of the C++ runtime or the heap")

    def assertMapTakesNoRuntime(self, path):
        with open(path) as f:
            members = f.read().split("Discarded input sections")[0]
        self.assertEqual([line for line in members.splitlines() if RUNTIME_MEMBER.search(line)], [],
                         f"{path}: the link took these from the runtime")

    def assertFirmware(self, build, board, language, verify_dir, target="all"):
        tools = self.tools(board)
        objects = [path for path in glob.glob(os.path.join(build, "**", "*.o*"), recursive=True)
                   if not path.endswith(".d")]
        library = [path for path in objects if os.sep + "tolvaren_verify.dir" + os.sep in path]
        # Each of the library's sources compiled once for the build, however many targets link it.
        compiled = sorted(os.path.splitext(os.path.basename(p))[0] for p in objects
                          if os.path.splitext(os.path.basename(p))[0].endswith(".cpp"))
        self.assertEqual(compiled, sorted(os.path.basename(p) for p in glob.glob(os.path.join(verify_dir, "*.cpp"))),
                         "\n".join(objects))
        # For the processor the firmware's own C is compiled for.
        source = "main.c" if target == "all" else "loader.c"
        main = [p for p in objects if os.path.basename(p).startswith(source)]
        self.assertEqual(len(main), 1, objects)
        for path in library:
            self.assertEqual(self.processor(tools, path), self.processor(tools, main[0]), path)
        archives = glob.glob(os.path.join(build, "**", "libtolvaren_verify.a"), recursive=True)
        self.assertEqual(len(archives), 1, archives)
        self.assertNoRuntime(tools, archives[0])
        if board is not None:
            for program in ("firmware.elf", "loader/loader.elf") if target == "all" else ("loader/loader.elf",):
                self.assertNoRuntime(tools, os.path.join(build, program))
            if target == "all":
                self.assertMapTakesNoRuntime(os.path.join(build, "firmware.map"))
                self.assertStampedImage(tools, build)
        if language == "C":
            with open(os.path.join(build, "CMakeFiles", "firmware.elf.dir", "link.txt")) as f:
                linker = shlex.split(f.read())[0]
            with open(glob.glob(os.path.join(build, "CMakeFiles", "*", "CMakeCCompiler.cmake"))[0]) as f:
                compiler = re.search(r'^set\(CMAKE_C_COMPILER "(.*)"\)$', f.read(), re.M).group(1)
            self.assertEqual(linker, compiler, "firmware.elf is not linked by the C compiler")
        self.assertIncludesOnlyPackage(build, verify_dir)

    def assertStampedImage(self, tools, build):
        """firmware.bin is the ELF's binary image with its trailer: what reaches the device."""
        image = os.path.join(self.dir, "image")
        result = run([tools + "objcopy", "-O", "binary", os.path.join(build, "firmware.elf"), image])
        self.assertEqual(result.returncode, 0, result.stdout)
        with open(image, "rb") as f:
            plain = f.read()
        with open(os.path.join(build, "firmware.bin"), "rb") as f:
            self.assertEqual(f.read(), plain + trailer(checksum(plain)), "firmware.bin is not the stamped image")
        self.assertFalse(os.path.exists(os.path.join(build, "firmware.bin.stamping")))

    def assertIncludesOnlyPackage(self, build, verify_dir):
        """No include folder but the package's own reaches a compile line: not the prefix's
        include, which under /usr is the host's, and never as -isystem, which avr-g++ takes as
        extern "C"."""
        with open(os.path.join(build, "compile_commands.json")) as f:
            commands = json.load(f)
        self.assertTrue(commands)
        for entry in commands:
            words = shlex.split(entry["command"])
            self.assertNotIn("-isystem", words, entry["command"])
            folders = [words[i + 1] for i, word in enumerate(words[:-1]) if word == "-I"]
            folders += [word[2:] for word in words if word.startswith("-I") and len(word) > 2]
            for folder in folders:
                self.assertEqual(os.path.realpath(folder), os.path.realpath(verify_dir), entry["command"])


class Boards(Firmware):
    def test_each_board_links_a_firmware_of_c_and_of_cxx(self):
        for board in (None, *BOARDS):
            reason = missing(BOARDS[board][0]) if board else None
            for language, cxx_flags, target in PROJECTS:
                with self.subTest(board=board or "host", language=language, cxx_flags=cxx_flags):
                    if reason:
                        self.skipTest(reason)
                    build = self.build(board, language, cxx_flags, target=target)
                    self.assertFirmware(build, board, language, os.path.join(PREFIX, "share", "tolvaren-verify"),
                                        target)

    def test_processor_named_for_c_alone_stops_the_configure_step(self):
        for board in ("cortex-m4", "rv32imac"):
            with self.subTest(board):
                reason = missing(BOARDS[board][0])
                if reason:
                    self.skipTest(reason)
                result = self.configure(os.path.join(self.dir, board), board, "C", "", cxx_cpu="")
                self.assertNotEqual(result.returncode, 0, result.stdout)
                message = " ".join(result.stdout.split())
                self.assertIn("CMAKE_CXX_FLAGS_INIT", message)
                for flag in BOARDS[board][1].split():
                    self.assertIn(flag, message.split("C++ has:")[0])


class DebianLayout(Firmware):
    """The tree as the .deb lays it out, installed with prefix /usr into a staging folder: the
    package's include folder is its own, never /usr/include, whose <stdint.h> is the host's."""

    def test_no_host_include_folder(self):
        for board in ("atmega328p", "cortex-m4"):
            with self.subTest(board):
                reason = missing(BOARDS[board][0])
                if reason:
                    self.skipTest(reason)
                root = os.path.join(STAGE, "usr")
                build = self.build(board, "C", "", root=root)
                self.assertFirmware(build, board, "C", os.path.join(root, "share", "tolvaren-verify"))


def architecture(processor):
    """readelf's lines on an object's processor but the core's name, which GCC gives as the
    architecture's ("6S-M") and clang as the core's, and the Arm state's default (none), which
    clang writes out: the same for objects of the two compilers built for one core."""
    return [line for line in processor if not line.startswith("Tag_CPU_name:") and line != "Tag_ARM_ISA_use: No"]


class ReadmeCopy(Firmware):
    """The library's folder copied with the README's cp -r and compiled with its compile line for
    each family, exactly as written but for the prefix, then linked with the firmware's own C
    by the C compiler."""

    def readme_lines(self):
        with open(os.path.join(ROOT, "README.md")) as f:
            blocks = re.findall(r"```sh\n(.*?)```", f.read(), re.S)
        block = [b for b in blocks if "cp -r /usr/share/tolvaren-verify" in b]
        self.assertEqual(len(block), 1, "the README has no block that copies the library's folder")
        return [line.split("#")[0].strip() for line in block[0].splitlines() if line.split("#")[0].strip()]

    def test_readme_copy_builds_as_written(self):
        lines = self.readme_lines()
        copy = [line for line in lines if line.startswith("cp -r")]
        self.assertEqual(len(copy), 1, lines)
        compiles = {compiler: [line for line in lines if line.startswith(compiler + " ")] for compiler in README_LINES}
        for compiler, (family, board, link) in README_LINES.items():
            with self.subTest(compiler):
                tools, _, _, libc, _ = FAMILIES[family]
                self.assertEqual(len(compiles[compiler]), 1, f"the README has no one line for {compiler}")
                reason = missing(family) or (None if shutil.which(compiler) else f"needs {compiler}")
                if reason:
                    self.skipTest(reason)
                work = os.path.join(self.dir, compiler)
                os.makedirs(work)
                for line in (copy[0].replace("/usr/share/", os.path.join(PREFIX, "share") + "/"), compiles[compiler][0]):
                    result = run(["sh", "-c", line], cwd=work)
                    self.assertEqual(result.returncode, 0, f"{line}\n{result.stdout}")
                links = [p for p in glob.glob(os.path.join(work, "**"), recursive=True) if os.path.islink(p)]
                self.assertEqual(links, [], "the copy holds links")
                # The firmware's own C is compiled for the board that the README's line is for.
                processor = BOARDS[board][1].split()
                sources = [os.path.join(FIRMWARE, name) for name in ("main.c", "driver.c", "frames.c")]
                objects = sorted(glob.glob(os.path.join(work, "*.o")))
                self.assertTrue(objects)
                # Without a word: a warning of this link's would be every such firmware's.
                result = run([tools + "gcc", *processor, *shlex.split(libc), "-Os", "-I", "verify", *sources,
                              *objects, *shlex.split(link), "-o", "firmware.elf", "-Wl,-Map=firmware.map",
                              "-Wl,--fatal-warnings"], cwd=work)
                self.assertEqual(result.returncode, 0, result.stdout)
                result = run([tools + "gcc", *processor, *shlex.split(libc), "-c", sources[0], "-I", "verify",
                              "-o", "main.obj"], cwd=work)
                self.assertEqual(result.returncode, 0, result.stdout)
                for path in objects:
                    self.assertEqual(architecture(self.processor(tools, path)),
                                     architecture(self.processor(tools, os.path.join(work, "main.obj"))), path)
                self.assertNoRuntime(tools, os.path.join(work, "firmware.elf"))
                self.assertMapTakesNoRuntime(os.path.join(work, "firmware.map"))


def main():
    global PREFIX, STAGE
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the tool's build folder, installed into scratch trees")
    args, rest = parser.parse_known_args()
    scratch = tempfile.mkdtemp(prefix="tolvaren-firmware-prefix-")
    try:
        PREFIX = os.path.join(scratch, "prefix")
        STAGE = os.path.join(scratch, "stage")
        for argv, env in ((["cmake", "--install", args.build, "--prefix", PREFIX], None),
                          (["cmake", "--install", args.build, "--prefix", "/usr"], dict(os.environ, DESTDIR=STAGE))):
            result = run(argv, env=env)
            if result.returncode != 0:
                raise SystemExit(result.stdout)
        program = unittest.main(argv=[sys.argv[0], *rest], verbosity=2, exit=False)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    raise SystemExit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
