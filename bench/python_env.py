#!/usr/bin/env python3
"""Speed of the driving environments from Python: the time of one Env.step call (with the loop
that calls it) and the environment steps per second of a VecEnv of 64 tracks driven by random
actions, drawn in the timed loop, one batched call per step of all tracks. Each figure is the best
of --repeats runs of --steps steps.

Usage: PYTHONPATH=build/release/python python3 bench/python_env.py [--steps N] [--repeats R]
       [--tracks N] [--threads T] [--track B]"""
import argparse
import sys
import time

import numpy as np

import neurons


class Parser(argparse.ArgumentParser):
    def error(self, message):  # one line and status 2, as the project's tools do
        sys.stderr.write(f"python_env.py: {message}\n")
        sys.exit(2)


def positive(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"{text} is not a positive integer")
    return value


def single_step_us(track, steps):
    env = neurons.drive.Env(track)
    env.reset(seed=1)
    step, reset = env.step, env.reset
    start = time.perf_counter()
    for _ in range(steps):
        _, _, terminated, truncated, _ = step(1)
        if terminated or truncated:
            reset()
    return (time.perf_counter() - start) / steps * 1e6


def empty_loop_us(steps):
    start = time.perf_counter()
    for _ in range(steps):
        terminated = truncated = False
        if terminated or truncated:
            pass
    return (time.perf_counter() - start) / steps * 1e6


def vector_steps_per_s(track, tracks, threads, steps):
    envs = neurons.drive.VecEnv(track, num_envs=tracks, seed=1, threads=threads)
    envs.reset(seed=1)
    rng = np.random.default_rng(1)
    calls = max(1, steps // tracks)
    block = 1000
    start = time.perf_counter()
    done = 0
    while done < calls:
        n = min(block, calls - done)
        actions = rng.integers(0, 3, (n, tracks), dtype=np.int32)
        for row in actions:
            envs.step(row)
        done += n
    elapsed = time.perf_counter() - start
    return calls * tracks / elapsed, envs.threads


def main():
    parser = Parser(description=__doc__.splitlines()[0])
    parser.add_argument("--steps", type=positive, default=1_000_000)
    parser.add_argument("--repeats", type=positive, default=5)
    parser.add_argument("--tracks", type=positive, default=64)
    parser.add_argument("--threads", type=int, default=0, help="0 lets the environment choose")
    parser.add_argument("--track", default="B", choices=list("ABCDE"))
    args = parser.parse_args()
    if args.threads < 0:
        parser.error(f"argument --threads: {args.threads} is below 0")

    single = min(single_step_us(args.track, args.steps) for _ in range(args.repeats))
    loop = min(empty_loop_us(args.steps) for _ in range(args.repeats))
    runs = [vector_steps_per_s(args.track, args.tracks, args.threads, args.steps)
            for _ in range(args.repeats)]
    best, threads = max(runs)
    print(f"Env.step from Python, track {args.track}: {single:.3f} us per call "
          f"(the bare loop around it: {loop:.3f} us)")
    print(f"VecEnv of {args.tracks} tracks on {threads} threads, random actions: "
          f"{best / 1e6:.2f} million environment steps/s")


if __name__ == "__main__":
    main()
