"""The CMake config package as a project uses it: tests/consumer, configured against an install
tree, stamps its program as it is linked and a copy of its data file, once per change, and builds
a program with the loader's check (tolvaren::verify) that tells both stamped files from unstamped.

    consumer_test.py --build BUILD_DIR --version VERSION   installs BUILD_DIR into a scratch prefix
    consumer_test.py --root ROOT --version VERSION         the package under ROOT/usr, no hint given
    consumer_test.py --prefix PREFIX --version VERSION     the package under PREFIX, given as
                                                           CMAKE_PREFIX_PATH alone

VERSION is the project's: the consumer asks for exactly that version of the package.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from harness import checksum, trailer

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "consumer")
# Set by main(): the arguments that make the consumer find the package, and ask for its version.
FIND_ARGS = []
# Set by main(): where tolvaren-check is.
CHECK = ""
# Set by main(): the package's own folder, where --prefix gives one.
PREFIX = None
# Set by main(): the install tree that --build made, and the version asked for.
INSTALLED = None
VERSION = ""
# Set by main(): whether the consumer is only configured, not built, where the package's
# commands are for a processor that this machine does not start.
CONFIGURE_ONLY = False


def run(argv, **kwargs):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                          text=True, timeout=300, **kwargs)


class Consumer(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tolvaren-consumer-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.src = os.path.join(self.dir, "src")
        self.bin = os.path.join(self.dir, "build")
        shutil.copytree(SOURCE, self.src)

    def configure(self, *args):
        return run(["cmake", "-S", self.src, "-B", self.bin, *FIND_ARGS, *args])

    def build(self):
        result = run(["cmake", "--build", self.bin])
        self.assertEqual(result.returncode, 0, result.stdout)

    def generators(self):
        """The generators to build with: Make, whose rules delete a failed command's output
        by themselves, and Ninja, which leaves it, so that only the rule's own care shows."""
        found = [("Unix Makefiles", ())]
        if shutil.which("ninja"):
            found.append(("Ninja", ("-G", "Ninja")))
        else:
            print("Ninja is not installed: the rules are built with Make only", file=sys.stderr)
        return found

    def read(self, *parts):
        with open(os.path.join(*parts), "rb") as f:
            return f.read()

    def state(self):
        """Each output's bytes and modification time."""
        return {name: (self.read(self.bin, name), os.stat(os.path.join(self.bin, name)).st_mtime_ns)
                for name in ("hello", "data.stamped")}

    def assertStampedOnce(self):
        plain = self.read(self.bin, "hello_unstamped")
        self.assertEqual(self.read(self.bin, "hello"), plain + trailer(checksum(plain)))
        data = self.read(self.src, "data.bin")
        self.assertEqual(self.read(self.bin, "data.stamped"), data + trailer(checksum(data)))
        result = run([CHECK, os.path.join(self.bin, "hello"), os.path.join(self.bin, "data.stamped")])
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.bin, "data.stamped.stamping")))
        self.assertLoadersCheckAgrees()

    def assertLoadersCheckAgrees(self):
        """The consumer's own program, built with tolvaren::verify, takes both stamped outputs and
        refuses the unstamped program, the data file and a stamped copy with one body byte changed."""
        check = os.path.join(self.bin, "check_stamp")
        for name, status in (("hello", 0), ("data.stamped", 0), ("hello_unstamped", 1)):
            result = run([check, os.path.join(self.bin, name)])
            self.assertEqual((result.returncode, result.stdout), (status, ["stamped\n", "not stamped\n"][status]), name)
        self.assertEqual(run([check, os.path.join(self.src, "data.bin")]).returncode, 1, "data.bin")
        changed = bytearray(self.read(self.bin, "data.stamped"))
        changed[60] ^= 0x10
        with open(os.path.join(self.dir, "changed"), "wb") as f:
            f.write(changed)
        self.assertEqual(run([check, os.path.join(self.dir, "changed")]).returncode, 1, "one body byte changed")

    def touch(self, name, content):
        """Gives an input new bytes and a modification time later than every output's."""
        time.sleep(0.05)
        with open(os.path.join(self.src, name), "ab") as f:
            f.write(content)


class Builds(Consumer):
    def test_stamps_once_per_change(self):
        for name, args in self.generators():
            with self.subTest(name):
                shutil.rmtree(self.bin, ignore_errors=True)
                shutil.rmtree(self.src)
                shutil.copytree(SOURCE, self.src)
                self.stamps_once_per_change(args)

    def stamps_once_per_change(self, generator):
        result = self.configure(*generator)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.build()
        self.assertStampedOnce()
        # The program runs with its trailer behind it.
        self.assertEqual(run([os.path.join(self.bin, "hello")]).stdout, "hello from a stamped program\n")

        before = self.state()
        self.build()
        self.assertEqual(self.state(), before, "a build with nothing to do changed an output")

        self.touch("hello.c", b"/* changed */\n")
        self.build()
        self.assertStampedOnce()
        after = self.state()
        self.assertNotEqual(after["hello"], before["hello"])
        self.assertEqual(after["data.stamped"], before["data.stamped"])

        data_before = self.read(self.src, "data.bin")
        self.touch("data.bin", b"more data\n")
        self.build()
        self.assertStampedOnce()
        self.assertEqual(self.state()["hello"], after["hello"])
        self.assertEqual(self.read(self.src, "data.bin"), data_before + b"more data\n")


    def test_a_failed_stamp_leaves_no_output(self):
        # A file-size limit that lets the copy of the data file land and refuses its trailer.
        if not shutil.which("prlimit"):
            self.skipTest("prlimit is not installed")
        limit = f"--fsize={len(self.read(self.src, 'data.bin')) + 1}"
        output = os.path.join(self.bin, "data.stamped")
        for name, args in self.generators():
            with self.subTest(name):
                shutil.rmtree(self.bin, ignore_errors=True)
                result = self.configure(*args)
                self.assertEqual(result.returncode, 0, result.stdout)
                result = run(["prlimit", limit, "cmake", "--build", self.bin, "--target", "data"])
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn("error writing file", result.stdout)
                self.assertFalse(os.path.exists(output), "a failed stamp left an unstamped output")
                self.build()
                data = self.read(self.src, "data.bin")
                self.assertEqual(self.read(output), data + trailer(checksum(data)))


class BinaryImage(Consumer):
    """tolvaren_stamp(TARGET hello_image BINARY hello.bin): the program's objcopy -O binary image
    with its trailer, written after each link. A build whose objcopy writes no image fails and
    leaves no hello.bin, not even the one an earlier build stamped; the next build writes it again."""

    def test_binary_image_stamped_all_or_nothing(self):
        objcopy = shutil.which("objcopy")
        if objcopy is None or CONFIGURE_ONLY:
            self.skipTest("needs objcopy and the package's commands running here")
        binary = os.path.join(self.bin, "hello.bin")
        for name, args in self.generators():
            with self.subTest(name):
                shutil.rmtree(self.bin, ignore_errors=True)
                for tool, built in ((objcopy, True), ("/bin/true", False), (objcopy, True)):
                    result = self.configure(*args, f"-DCMAKE_OBJCOPY={tool}")
                    self.assertEqual(result.returncode, 0, result.stdout)
                    result = run(["cmake", "--build", self.bin, "--target", "hello_image"])
                    self.assertEqual(result.returncode == 0, built, result.stdout)
                    self.assertEqual(os.path.exists(binary), built, f"objcopy {tool}")
                    self.assertFalse(os.path.exists(binary + ".stamping"))
                image = os.path.join(self.dir, "image")
                result = run([objcopy, "-O", "binary", os.path.join(self.bin, "hello_image"), image])
                self.assertEqual(result.returncode, 0, result.stdout)
                plain = self.read(image)
                self.assertEqual(self.read(binary), plain + trailer(checksum(plain)))
                # The ELF is not stamped: it is what objcopy read.
                self.assertNotEqual(run([CHECK, os.path.join(self.bin, "hello_image")]).returncode, 0,
                                    "the ELF was stamped")
                before = os.stat(binary).st_mtime_ns
                self.build()
                self.assertEqual(os.stat(binary).st_mtime_ns, before, "a build with nothing to do wrote hello.bin")


class WrongCalls(Consumer):
    CASES = {
        "neither form": ("tolvaren_stamp()", "give TARGET <target>, or INPUT <file> and OUTPUT <file>"),
        "both forms": ("tolvaren_stamp(TARGET hello INPUT data.bin OUTPUT x)", "not both"),
        "target without a name": ("tolvaren_stamp(TARGET)", "TARGET needs a value"),
        "input without output": ("tolvaren_stamp(INPUT data.bin)", "one of them is missing"),
        "output without input": ("tolvaren_stamp(OUTPUT x)", "one of them is missing"),
        "unknown target": ("tolvaren_stamp(TARGET nowhere)", "there is no target named nowhere"),
        "not a linked file": ("add_custom_target(phony)\ntolvaren_stamp(TARGET phony)",
                              "phony is not an executable or a shared or module library"),
        "stamping in place": ("tolvaren_stamp(INPUT ${CMAKE_CURRENT_BINARY_DIR}/x OUTPUT x)",
                              "INPUT and OUTPUT are one file"),
        "unknown argument": ("tolvaren_stamp(TARGET hello FILE x)", "unknown arguments: FILE;x"),
        "binary without a target": ("tolvaren_stamp(BINARY hello.bin)", "BINARY goes with TARGET"),
        "binary without a name": ("tolvaren_stamp(TARGET hello BINARY)", "BINARY needs a value"),
        "binary beside input": ("tolvaren_stamp(BINARY x INPUT data.bin OUTPUT y)", "BINARY goes with TARGET"),
    }

    def test_each_wrong_call_stops_the_configure_step(self):
        for name, (call, message) in self.CASES.items():
            with self.subTest(name):
                shutil.rmtree(self.bin, ignore_errors=True)
                result = self.configure(f"-DEXTRA_CALL={call}")
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(message, " ".join(result.stdout.split()))


class WithoutTheLoadersCheck(Consumer):
    """The commands' package without the development package (tolvarenVerify.cmake and the
    library's folder gone from a copy of the install tree): a project that only stamps builds as
    before; one that asks for the component verify stops at configure, naming the packages."""

    def test_only_stamping_needs_no_development_package(self):
        if INSTALLED is None:
            self.skipTest("needs --build: an install tree of this build to copy")
        prefix = os.path.join(self.dir, "prefix")
        shutil.copytree(INSTALLED, prefix, symlinks=True)
        os.remove(os.path.join(prefix, "share", "cmake", "tolvaren", "tolvarenVerify.cmake"))
        shutil.rmtree(os.path.join(prefix, "share", "tolvaren-verify"))
        where = [f"-DCMAKE_PREFIX_PATH={prefix}", f"-DTOLVAREN_VERSION={VERSION}"]
        result = run(["cmake", "-S", self.src, "-B", self.bin, *where])
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn("tolvaren::verify, the loader's check, is not installed", " ".join(result.stdout.split()))
        shutil.rmtree(self.bin)
        result = run(["cmake", "-S", self.src, "-B", self.bin, *where, "-DSTAMP_ONLY=ON"])
        self.assertEqual(result.returncode, 0, result.stdout)
        self.build()
        data = self.read(self.src, "data.bin")
        self.assertEqual(self.read(self.bin, "data.stamped"), data + trailer(checksum(data)))


class NoHint(Consumer):
    """The package as the .deb lays it out under /usr: found with no prefix given."""

    def test_found_under_usr(self):
        self.require_root_mode()
        result = self.configure()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.build()
        self.assertStampedOnce()

    def require_root_mode(self):
        if "-DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY" not in FIND_ARGS:
            self.skipTest("needs --root: a tree unpacked from the .deb")


class Prefixed(Consumer):
    """The package installed under a prefix of its own: found with CMAKE_PREFIX_PATH alone, its
    commands where the prefix has them."""

    def test_found_by_prefix_path(self):
        if PREFIX is None:
            self.skipTest("needs --prefix: a tree holding the package")
        where = "get_target_property(at tolvaren::tolvaren LOCATION)\nmessage(STATUS \"tolvaren::tolvaren: ${at}\")"
        result = self.configure(f"-DEXTRA_CALL={where}")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn(f"tolvaren::tolvaren: {os.path.join(PREFIX, 'bin', 'tolvaren')}\n", result.stdout)
        if CONFIGURE_ONLY:
            return
        self.build()
        self.assertStampedOnce()


def main():
    global FIND_ARGS, CHECK, PREFIX, CONFIGURE_ONLY, INSTALLED, VERSION
    parser = argparse.ArgumentParser()
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--build", help="the tool's build folder, installed into a scratch prefix")
    where.add_argument("--root", help="a root holding the package under /usr")
    where.add_argument("--prefix", help="a prefix holding the package, given as CMAKE_PREFIX_PATH")
    parser.add_argument("--version", required=True, help="the version the package must give")
    parser.add_argument("--configure-only", action="store_true",
                        help="configure the consumer but build nothing: the package's commands do not run here")
    args, rest = parser.parse_known_args()
    scratch = tempfile.mkdtemp(prefix="tolvaren-prefix-")
    try:
        if args.build:
            prefix = os.path.join(scratch, "prefix")
            result = run(["cmake", "--install", args.build, "--prefix", prefix])
            if result.returncode != 0:
                raise SystemExit(result.stdout)
            FIND_ARGS = [f"-DCMAKE_PREFIX_PATH={prefix}"]
            CHECK = os.path.join(prefix, "bin", "tolvaren-check")
            INSTALLED = prefix
        elif args.prefix:
            PREFIX = os.path.abspath(args.prefix)
            FIND_ARGS = [f"-DCMAKE_PREFIX_PATH={PREFIX}"]
            CHECK = os.path.join(PREFIX, "bin", "tolvaren-check")
        else:
            # No prefix at all: the search is only moved into the root, as if it were /.
            root = os.path.abspath(args.root)
            FIND_ARGS = [f"-DCMAKE_FIND_ROOT_PATH={root}", "-DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY"]
            CHECK = os.path.join(root, "usr", "bin", "tolvaren-check")
        CONFIGURE_ONLY = args.configure_only
        VERSION = args.version
        FIND_ARGS.append(f"-DTOLVAREN_VERSION={args.version}")
        program = unittest.main(argv=[sys.argv[0], *rest], verbosity=2, exit=False)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    raise SystemExit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
