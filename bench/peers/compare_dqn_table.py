#!/usr/bin/python3
"""The table of scripts/compare_dqn.sh from its results folder: per track and learner, the episodes
lapped on the held-out drivable starts (the share of each run's held-out episodes, in percent, its
mean over the runs with a 95% t interval),
the runs that lapped at least once, steps per second and peak memory (medians over the runs);
then the learning curves, the mean evaluation over the runs at every evaluation step.

    compare_dqn_table.py FOLDER TRACK..."""
import csv
import json
import math
import os
import re
import statistics
import sys

# two-sided 95% quantiles of Student's t for 1 to 30 degrees of freedom
T95 = [12.706, 4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228, 2.201, 2.179,
       2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086, 2.080, 2.074, 2.069, 2.064, 2.060,
       2.056, 2.052, 2.048, 2.045, 2.042]
NAMES = {"ours": "drive_train --preset=drive", "torch": "PyTorch DQN"}


def interval(xs):
    m = statistics.mean(xs)
    if len(xs) < 2:
        return m, float("nan")
    t = T95[min(len(xs) - 1, len(T95)) - 1]
    return m, t * statistics.stdev(xs) / math.sqrt(len(xs))


def read_run(folder):
    """(held-out lapped, episodes, wall seconds, peak kB, steps, curve rows) or None."""
    if not os.path.exists(os.path.join(folder, "done")):
        return None
    with open(os.path.join(folder, "time.txt")) as f:
        wall, peak = f.read().split()[-2:]
    text = open(os.path.join(folder, "out.txt")).read()
    if os.path.basename(folder).startswith("torch"):
        lines = text.strip().splitlines()
        try:
            r = json.loads(lines[-1])
        except (IndexError, ValueError):
            return None
        held = r["held_out"]
        lapped, episodes, steps = held["lapped"], held.get("episodes", 10), r["steps"]
    else:
        m = re.search(r"^held out +(\d+) of (\d+) episodes lapped", text, re.M)
        s = re.search(r"^steps +(\d+)", text, re.M)
        if not m or not s:
            return None
        lapped, episodes, steps = int(m.group(1)), int(m.group(2)), int(s.group(1))
    curve = []
    path = os.path.join(folder, "eval.csv")
    if os.path.exists(path):
        with open(path) as f:
            rows = [line for line in f if not line.startswith("#")]
        curve = [(int(r["steps"]), int(r["lapped"]), float(r["blocks_mean"]))
                 for r in csv.DictReader(rows)]
    return lapped, episodes, float(wall), int(peak), steps, curve


def main():
    folder, tracks = sys.argv[1], sys.argv[2:]
    head = (f"{'track':5}  {'learner':27} {'runs':>4}  {'held-out lapped % (95% CI)':>31}  "
            f"{'runs lapping':>12}  {'steps/s':>9}  {'peak memory':>11}")
    print(head)
    print("-" * len(head))
    curves = {}
    for track in tracks:
        medians = {}
        for learner in ("ours", "torch"):
            runs = []
            for name in sorted(os.listdir(folder)):
                if name.startswith(f"{learner}_{track}_"):
                    r = read_run(os.path.join(folder, name))
                    if r:
                        runs.append(r)
            if not runs:
                print(f"{track:5}  {NAMES[learner]:27} {0:>4}  (no finished run)")
                continue
            mean, half = interval([100.0 * r[0] / r[1] for r in runs])
            lapping = sum(1 for r in runs if r[0] > 0)
            rate = statistics.median(r[4] / r[2] for r in runs)
            peak = statistics.median(r[3] for r in runs) / 1024
            medians[learner] = (rate, peak)
            print(f"{track:5}  {NAMES[learner]:27} {len(runs):>4}  {mean:>19.2f} ± {half:<9.2f}  "
                  f"{lapping:>5} of {len(runs):<4}  {rate:>9.0f}  {peak:>8.1f} MB")
            points = {}
            for r in runs:
                for step, lapped, blocks in r[5]:
                    points.setdefault(step, []).append((lapped, blocks))
            curves[(track, learner)] = points
        if len(medians) == 2:
            print(f"{track:5}  {'ours / PyTorch':27} {'':>4}  {'':>31}  {'':>12}  "
                  f"{medians['ours'][0] / medians['torch'][0]:>8.1f}x  "
                  f"{medians['ours'][1] / medians['torch'][1]:>10.3f}x")
    print()
    print("learning curves: mean over the runs of each evaluation (10 greedy episodes on the "
          "evaluation starts): episodes lapped, blocks per episode")
    for track in tracks:
        ours = curves.get((track, "ours"), {})
        torch = curves.get((track, "torch"), {})
        print(f"track {track}: {'steps':>8}  {'ours lapped':>11} {'blocks':>7}  "
              f"{'PyTorch lapped':>14} {'blocks':>7}")
        for step in sorted(set(ours) | set(torch)):
            row = f"         {step:>8}"
            for points in (ours, torch):
                p = points.get(step)
                width = 11 if points is ours else 14
                if p:
                    row += (f"  {statistics.mean(x[0] for x in p):>{width}.2f} "
                            f"{statistics.mean(x[1] for x in p):>7.2f}")
                else:
                    row += f"  {'':>{width}} {'':>7}"
            print(row)


if __name__ == "__main__":
    main()
