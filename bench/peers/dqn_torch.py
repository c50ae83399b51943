#!/usr/bin/python3
"""A standard DQN in PyTorch on the driving environment, with drive_train's preset (--preset=drive)
hyper-parameters, trained and evaluated as drive_train trains and evaluates:

- the network 3-24-24-3 (ReLU, linear outputs), the replay memory of the last 200000 steps,
  minibatches of 32 drawn uniformly one every 2 steps once 32 steps are held, the Huber loss with
  delta 100 on the taken action's value, Double DQN targets r + 0.99 (1 - terminated) Q_target(s',
  argmax Q_main(s')), the target network copied every 2000 steps, a learning rate of 0.00025
  (Adam by default; --optimizer=sgd is drive_train's own plain mean-gradient step), epsilon from
  0.99 multiplied by 0.9999 after every step while not below 0.02, training episodes cut (not
  ended) after 20000 steps;
- every 50000 steps a greedy evaluation on drive_train's evaluation starts of the seed (10
  episodes of at most 20000 steps), a pair kept by drive_train's rule (a second set of 10 for a
  network that ties or beats the kept one, replaced only when better over both), and at the end
  the kept network scored on drive_train's 50 held-out starts: the same drivable starts
  drive_train's run with this seed meets (drive_train's hashed starts, undrivable ones drawn
  again, through Env.reset_start).

Prints one JSON line: the held-out result, steps, wall time, steps/s and peak memory; --curve=FILE
writes the evaluations (the learning curve) as CSV. Uses neurons.drive.Env when the Python module
provides it, else the ctypes binding of libdrive beside this script."""
import argparse
import copy
import json
import os
import resource
import sys
import time

import numpy as np
import torch
from torch import nn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


def environment_module():
    """(Env class, name of the binding)."""
    try:
        import neurons  # noqa: F401
        from neurons import drive
        if hasattr(drive, "Env") and hasattr(drive.Env, "reset_start"):
            return drive.Env, "neurons.drive.Env"
    except ImportError:
        pass
    import drive_env_ctypes
    return drive_env_ctypes.Env, "ctypes libdrive"


Env, BINDING = environment_module()

# drive_train's sets of greedy starts (drive/env.h: NEURONS_DRIVE_STARTS_*)
EVALUATION_STARTS = 1  # the evaluations during training
SECOND_STARTS = 2      # the second set of a pair that ties or beats the kept one
HELD_OUT_STARTS = 3    # the kept pair's held-out score


def make_env(track, seed, max_steps):
    try:
        return Env(track, seed=seed, max_steps=max_steps)
    except TypeError:
        return Env(track=track, seed=seed, max_steps=max_steps)


class QNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.layers = nn.Sequential(nn.Linear(3, 24), nn.ReLU(), nn.Linear(24, 24), nn.ReLU(),
                                    nn.Linear(24, 3))

    def forward(self, x):
        return self.layers(x)


class Replay:
    """A ring of the last `capacity` transitions in preallocated numpy arrays."""

    def __init__(self, capacity):
        self.s = np.zeros((capacity, 3), np.float32)
        self.a = np.zeros(capacity, np.int64)
        self.r = np.zeros(capacity, np.float32)
        self.done = np.zeros(capacity, np.float32)
        self.s2 = np.zeros((capacity, 3), np.float32)
        self.capacity, self.size, self.next = capacity, 0, 0

    def push(self, s, a, r, done, s2):
        k = self.next
        self.s[k], self.a[k], self.r[k], self.done[k], self.s2[k] = s, a, r, done, s2
        self.next = (k + 1) % self.capacity
        self.size = min(self.size + 1, self.capacity)

    def sample(self, rng, b):
        k = rng.integers(0, self.size, b)
        return (torch.from_numpy(self.s[k]), torch.from_numpy(self.a[k]),
                torch.from_numpy(self.r[k]), torch.from_numpy(self.done[k]),
                torch.from_numpy(self.s2[k]))


def evaluate(net, track, seed, purpose, episodes, max_steps):
    """Greedy episodes from drive_train's drivable starts of the run's `seed` for a purpose (the
    very starts drive_train drives, undrivable ones drawn again and counted), stepped side by side
    with one batched forward pass per step."""
    envs = [make_env(track, 0, max_steps) for _ in range(episodes)]
    starts = [e.reset_start(seed, purpose, k) for k, e in enumerate(envs)]
    obs = np.stack([o for o, _ in starts])
    redrawn = sum(info["redrawn"] for _, info in starts)
    live = list(range(episodes))
    returns = [0.0] * episodes
    infos = [None] * episodes
    with torch.no_grad():
        while live:
            q = net(torch.from_numpy(obs[live]))
            actions = q.argmax(dim=1).tolist()
            still = []
            for k, a in zip(live, actions):
                o, r, term, trunc, info = envs[k].step(a)
                obs[k] = o
                returns[k] += r
                infos[k] = info
                if not (term or trunc):
                    still.append(k)
            live = still
    laps = [i["laps"] for i in infos]
    blocks = [i["blocks"] for i in infos]
    ends = [i["ending"] for i in infos]
    for e in envs:
        if hasattr(e, "close"):
            e.close()
    return {"episodes": episodes, "lapped": sum(1 for x in laps if x > 0), "laps": sum(laps),
            "blocks": sum(blocks), "blocks_mean": float(np.mean(blocks)),
            "return_mean": float(np.mean(returns)), "redrawn": redrawn,
            "ends": {e: ends.count(e) for e in sorted(set(ends))}}


def replaces(first, second, kept):
    """drive_train's rule for the kept pair: a pair whose first set laps at least as many episodes
    as the kept pair's first set drives a second set, and replaces the kept pair only when its
    episodes lapped over both sets are more (while none lapped, its blocks over both sets)."""
    if kept is None:
        return True
    lapped = first["lapped"] + second["lapped"]
    kept_lapped = kept[0]["lapped"] + kept[1]["lapped"]
    if lapped != 0 or kept_lapped != 0:
        return lapped > kept_lapped
    return first["blocks"] + second["blocks"] > kept[0]["blocks"] + kept[1]["blocks"]


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--track", default="B")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--steps", type=int, default=1000000)
    p.add_argument("--optimizer", choices=["adam", "sgd"], default="adam")
    p.add_argument("--rate", type=float, default=0.00025)
    p.add_argument("--eval-every", type=int, default=50000)
    p.add_argument("--eval-episodes", type=int, default=10)
    p.add_argument("--eval-held-out", type=int, default=50,
                   help="held-out episodes of the kept pair (default 50, the preset's)")
    p.add_argument("--eval-max-steps", type=int, default=20000)
    p.add_argument("--curve", help="CSV file of the evaluations")
    p.add_argument("--threads", type=int, default=1, help="torch threads (default 1)")
    args = p.parse_args()

    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed)
    gamma, batch, train_every, target_sync, huber = 0.99, 32, 2, 2000, 100.0
    epsilon, epsilon_decay, epsilon_min = 0.99, 0.9999, 0.02

    main_net = QNet()
    target_net = copy.deepcopy(main_net)
    opt = (torch.optim.Adam(main_net.parameters(), lr=args.rate) if args.optimizer == "adam"
           else torch.optim.SGD(main_net.parameters(), lr=args.rate))
    loss_fn = nn.HuberLoss(delta=huber)
    memory = Replay(200000)
    env = make_env(args.track, args.seed, 20000)

    start = time.monotonic()
    curve = []
    best, best_net = None, None
    obs, _ = env.reset()
    episodes = 0
    for step in range(1, args.steps + 1):
        if rng.random() > epsilon:
            with torch.no_grad():
                action = int(main_net(torch.from_numpy(obs)).argmax())
        else:
            action = int(rng.integers(3))
        obs2, reward, terminated, truncated, info = env.step(action)
        memory.push(obs, action, reward, float(terminated), obs2)
        obs = obs2
        if terminated or truncated:
            obs, _ = env.reset()
            episodes += 1
        if step >= batch and step % train_every == 0:
            s, a, r, done, s2 = memory.sample(rng, batch)
            with torch.no_grad():
                pick = main_net(s2).argmax(dim=1, keepdim=True)
                value = target_net(s2).gather(1, pick).squeeze(1)
                y = r + gamma * (1.0 - done) * value
            q = main_net(s).gather(1, a.unsqueeze(1)).squeeze(1)
            loss = loss_fn(q, y)
            opt.zero_grad(set_to_none=True)
            loss.backward()
            opt.step()
        if not epsilon < epsilon_min:
            epsilon *= epsilon_decay
        if step % target_sync == 0:
            target_net.load_state_dict(main_net.state_dict())
        if step % args.eval_every == 0:
            r = evaluate(main_net, args.track, args.seed, EVALUATION_STARTS,
                         args.eval_episodes, args.eval_max_steps)
            r.update(steps=step, wall_seconds=round(time.monotonic() - start, 3), episode=episodes)
            curve.append(r)
            if best is None or r["lapped"] >= best[0]["lapped"]:
                second = evaluate(main_net, args.track, args.seed, SECOND_STARTS,
                                  args.eval_episodes, args.eval_max_steps)
                if replaces(r, second, best):
                    best, best_net = (r, second), copy.deepcopy(main_net)
    if best_net is None:  # no evaluation ran: the held-out score is the last network's
        best_net, best = main_net, ({"steps": args.steps}, None)
    held = evaluate(best_net, args.track, args.seed, HELD_OUT_STARTS,
                    args.eval_held_out, args.eval_max_steps)
    wall = time.monotonic() - start
    if args.curve:
        with open(args.curve, "w") as f:
            f.write("steps,wall_seconds,episode,laps,lapped,blocks_mean,return_mean\n")
            for r in curve:
                f.write(f"{r['steps']},{r['wall_seconds']},{r['episode']},{r['laps']},{r['lapped']},"
                        f"{r['blocks_mean']:.2f},{r['return_mean']:.1f}\n")
    peak_kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"learner": f"pytorch-dqn-{args.optimizer}", "binding": BINDING,
                      "track": args.track, "seed": args.seed, "steps": args.steps,
                      "episodes": episodes, "held_out": held, "best_eval_at": best[0]["steps"],
                      "wall_seconds": round(wall, 2), "steps_per_s": round(args.steps / wall, 1),
                      "peak_kb": peak_kb}))


if __name__ == "__main__":
    main()
