"""What the checks of a binary's headers that nothing here runs (macos_load_commands.py,
pe_headers.py) print and give back: each binary's faults, one a line, or else what it was found
to be; exit status 1 when any binary has a fault."""


def report(paths, check):
    """check(path) gives the faults of the binary at `path` and what it is when it has none."""
    failed = False
    for path in paths:
        faults, found = check(path)
        for fault in faults:
            print(f"{path}: {fault}")
        if not faults:
            print(f"{path}: {found}")
        failed = failed or bool(faults)
    return 1 if failed else 0
