"""fixed_tar.py TARBALL...: rewrites each gzipped tarball in place in a fixed form, so that the
same files make the same bytes whoever packs them, wherever and whenever: members in the order
of their names, each dated SOURCE_DATE_EPOCH (the packer's own date when it is unset), owned by
root (0, 0), with mode 755 for folders and programs and 644 for every other file, in the
ustar format; and a gzip header with no name and no time.

CPack's TGZ generator (CMake 3.25) dates the members from SOURCE_DATE_EPOCH and writes no time
into the gzip header, but lists members in the order the file system returns them, records the
packer's user and group, takes the folders' modes from the packer's umask, and leaves out the
top folder's own entry."""

import gzip
import io
import os
import sys
import tarfile


def fixed_member(info, epoch):
    entry = tarfile.TarInfo(info.name)
    entry.type = info.type
    entry.size = info.size
    entry.linkname = info.linkname
    entry.mtime = epoch if epoch is not None else int(info.mtime)
    entry.uid = entry.gid = 0
    entry.uname = entry.gname = "root"
    executable = info.isdir() or info.mode & 0o111
    entry.mode = 0o755 if executable else 0o644
    return entry


def main():
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    epoch = int(epoch) if epoch else None
    for path in sys.argv[1:]:
        with tarfile.open(path, "r:gz") as packed:
            members = [(info, packed.extractfile(info).read() if info.isfile() else None)
                       for info in packed.getmembers()]
        # Every folder a member lies in is a member of its own, the top one among them, which
        # CPack leaves out.
        folders = {info.name.rstrip("/") for info, _ in members if info.isdir()}
        for info, _ in list(members):
            parent = os.path.dirname(info.name.rstrip("/"))
            while parent and parent not in folders:
                folder = tarfile.TarInfo(parent)
                folder.type, folder.mode, folder.mtime = tarfile.DIRTYPE, 0o755, info.mtime
                members.append((folder, None))
                folders.add(parent)
                parent = os.path.dirname(parent)
        archive = io.BytesIO()
        with tarfile.open(fileobj=archive, mode="w", format=tarfile.USTAR_FORMAT) as fixed:
            for info, data in sorted(members, key=lambda member: member[0].name):
                fixed.addfile(fixed_member(info, epoch), io.BytesIO(data) if data is not None else None)
        fixed_path = path + ".fixed"
        with open(fixed_path, "wb") as out:
            with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9, mtime=0) as zipped:
                zipped.write(archive.getvalue())
        os.replace(fixed_path, path)


if __name__ == "__main__":
    main()
