"""fixed_zip.py ZIP...: rewrites each zip in place in a fixed form, so that the same files make
the same bytes whoever packs them, wherever and whenever: members in the order of their names,
each dated SOURCE_DATE_EPOCH (in UTC; the packer's own date when it is unset), with its mode and
no owner, no time zone and no other extra field.

CPack's ZIP generator (CMake 3.25) takes care of none of these: it lists members in the order
the file system returns them, records the packer's user and group, and writes the date in the
packer's time zone."""

import os
import sys
import time
import zipfile


def main():
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    # A zip date is DOS's: local time, from 1980 on, to two seconds.
    stamp = time.gmtime(max(int(epoch), 315532800))[:6] if epoch else None
    for path in sys.argv[1:]:
        with zipfile.ZipFile(path) as packed:
            members = [(info, packed.read(info)) for info in packed.infolist()]
        fixed_path = path + ".fixed"
        with zipfile.ZipFile(fixed_path, "w") as fixed:
            for info, data in sorted(members, key=lambda member: member[0].filename):
                entry = zipfile.ZipInfo(info.filename, date_time=stamp or info.date_time)
                entry.create_system = 3  # Unix, so that the mode in external_attr counts
                entry.external_attr = info.external_attr
                entry.compress_type = zipfile.ZIP_STORED if info.is_dir() else zipfile.ZIP_DEFLATED
                fixed.writestr(entry, data, compresslevel=9)
        os.replace(fixed_path, path)


if __name__ == "__main__":
    main()
