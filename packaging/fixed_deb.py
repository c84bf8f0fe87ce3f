"""fixed_deb.py DEB...: rewrites each Debian package in place with the Installed-Size that
dpkg-gencontrol gives the same files, so that the same files make the same bytes on any file
system: each regular file and symlink its length in KiB, rounded up, and every other object
(each folder, the package's root among them) 1 KiB, a file with several names counted once.

CPack 3.25 sums the lengths that stat gives for every file and folder it packs, and a folder's
length is the file system's own business: 4096 bytes on ext4, a few dozen on a tmpfs, so that
one package came out at 106 KiB on the one and 70 on the other. It has no setting for the field.
Only the control file changes: the other members of the package, and the headers and dates of
every member, stay as CPack made them."""

import gzip
import io
import math
import os
import re
import sys
import tarfile

AR_MAGIC = b"!<arch>\n"
AR_HEADER = 60
# Where an ar member header keeps the member's length: ten decimal digits, padded with spaces.
AR_SIZE = slice(48, 58)


def ar_members(package):
    """The members of an ar archive, in order, each as its 60-byte header and its bytes."""
    if not package.startswith(AR_MAGIC):
        raise SystemExit("fixed_deb: not an ar archive")
    members = []
    at = len(AR_MAGIC)
    while at < len(package):
        header = package[at:at + AR_HEADER]
        size = int(header[AR_SIZE])
        members.append((header, package[at + AR_HEADER:at + AR_HEADER + size]))
        at += AR_HEADER + size + size % 2  # members start on even offsets
    return members


def ar_archive(members):
    out = bytearray(AR_MAGIC)
    for header, data in members:
        out += header[:AR_SIZE.start] + str(len(data)).ljust(10).encode() + header[AR_SIZE.stop:]
        out += data + (b"\n" if len(data) % 2 else b"")
    return bytes(out)


def name_of(header):
    return header[:16].decode().rstrip(" /")


def installed_kib(data_tar):
    kib = 1  # the package's root folder
    with tarfile.open(fileobj=io.BytesIO(data_tar)) as files:
        for member in files.getmembers():
            if os.path.normpath(member.name) == ".":
                continue  # the root folder, which dpkg-deb packs as a member and CPack does not
            if member.islnk():
                continue  # another name of a file counted already
            if member.isreg():
                kib += math.ceil(member.size / 1024)
            elif member.issym():
                kib += math.ceil(len(member.linkname.encode()) / 1024)
            else:
                kib += 1
    return kib


def with_installed_size(control_tar_gz, kib):
    """The control archive with the control file's Installed-Size set to `kib`, every member's
    header as it was, compressed with the date that its gzip header held."""
    date = int.from_bytes(control_tar_gz[4:8], "little")
    out = io.BytesIO()
    with tarfile.open(fileobj=io.BytesIO(gzip.decompress(control_tar_gz))) as original, \
            tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as fixed:
        for member in original.getmembers():
            data = original.extractfile(member).read() if member.isreg() else None
            if member.name in ("./control", "control"):
                data, found = re.subn(rb"^Installed-Size: .*$", b"Installed-Size: %d" % kib, data,
                                      flags=re.MULTILINE)
                if found != 1:
                    raise SystemExit("fixed_deb: the control file has no Installed-Size field")
                member.size = len(data)
            fixed.addfile(member, io.BytesIO(data) if data is not None else None)
    return gzip.compress(out.getvalue(), compresslevel=9, mtime=date)


def main():
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            members = ar_members(f.read())
        data = next(d for h, d in members if name_of(h).startswith("data.tar"))
        if name_of(members[1][0]) != "control.tar.gz":
            raise SystemExit(f"fixed_deb: {path}: the control archive is not control.tar.gz")
        kib = installed_kib(data)
        members[1] = (members[1][0], with_installed_size(members[1][1], kib))
        fixed_path = path + ".fixed"
        with open(fixed_path, "wb") as f:
            f.write(ar_archive(members))
        os.replace(fixed_path, path)


if __name__ == "__main__":
    main()
