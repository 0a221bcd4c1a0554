"""A process's figures as /proc gives them (KiB, counts), for the benchmarks."""


def field_sum(pid, name, *fields):
    """The sum of `fields` (the first number on each one's line) in /proc/PID/NAME."""
    total = 0
    with open(f"/proc/{pid}/{name}") as f:
        for line in f:
            if line.split(":")[0] in fields:
                total += int(line.split()[1])
    return total


def is_web_process(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().startswith("WebKitWebProc")
    except OSError:
        return False
