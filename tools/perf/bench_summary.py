#!/usr/bin/env python3
"""Runs a Google Benchmark program with repetitions and prints min / median of
each benchmark's real time (and its counters' medians), from the program's JSON.

    tools/perf/bench_summary.py build/bin/bench_app --runs 7 [-- benchmark options]
"""
import argparse
import collections
import json
import statistics
import subprocess
import sys


def main():
    p = argparse.ArgumentParser()
    p.add_argument("program")
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("rest", nargs=argparse.REMAINDER)
    a = p.parse_args()
    out = subprocess.run([a.program, f"--benchmark_repetitions={a.runs}", "--benchmark_format=json"]
                         + [r for r in a.rest if r != "--"], check=True, capture_output=True, text=True).stdout
    runs = collections.OrderedDict()
    counters = collections.defaultdict(lambda: collections.defaultdict(list))
    skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads",
            "iterations", "real_time", "cpu_time", "time_unit", "family_index",
            "per_family_instance_index", "aggregate_name", "aggregate_unit", "label",
            "error_occurred", "error_message"}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"]
        runs.setdefault(name, []).append((b["real_time"], b["time_unit"]))
        for k, v in b.items():
            if k not in skip and isinstance(v, (int, float)):
                counters[name][k].append(v)
    for name, values in runs.items():
        times = [v for v, _ in values]
        unit = values[0][1]
        extra = "  ".join(f"{k}={statistics.median(v):g}" for k, v in counters[name].items())
        print(f"{name:50s} min {min(times):10.1f}  median {statistics.median(times):10.1f} {unit}  {extra}")


if __name__ == "__main__":
    sys.exit(main())
