"""One line per measured figure, in the form the window's benchmarks share."""
import statistics


def report(label, values, target, width=60):
    """Prints the median of `values` (ms) against `target`; true when it is met."""
    median = statistics.median(values)
    verdict = "met" if median <= target else "MISSED"
    print("%-*s %8.0f ms   target <= %5.0f ms  %s   (runs: %s)" %
          (width, label, median, target, verdict, ", ".join("%.0f" % v for v in values)))
    return median <= target
