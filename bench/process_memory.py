"""What the benchmarks read of a process tree's memory in /proc."""
import os


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child)
    return found


def memory(pid):
    """(name, RSS, PSS) in MiB of one process."""
    try:
        with open("/proc/%d/comm" % pid) as comm:
            name = comm.read().strip()
        values = {}
        with open("/proc/%d/smaps_rollup" % pid) as rollup:
            for line in rollup:
                key, _, rest = line.partition(":")
                if key in ("Rss", "Pss"):
                    values[key] = int(rest.split()[0]) / 1024.0
        return name, values.get("Rss", 0.0), values.get("Pss", 0.0)
    except OSError:
        return None
