"""The driving track as an environment, with gymnasium's calling conventions (gymnasium itself is
not needed).

    env = neurons.drive.Env("B", max_steps=2000, render_mode="ansi")
    obs, info = env.reset(seed=1)          # obs: 3 float32 sensor readings in [0, 0.98]
    obs, reward, terminated, truncated, info = env.step(1)   # 1 straight; 2 left, 0 right
    print(env.render())                    # the frame as text
    info["laps"], info["blocks"], info["ending"]

    envs = neurons.drive.VecEnv("B", num_envs=64, seed=1)
    obs, info = envs.reset(seed=1)         # obs: (64, 3)
    obs, rewards, terminated, truncated, info = envs.step(actions)   # actions: 64 integers

Env(track="B", max_steps=None, seed=0, render_mode=None): track "A" to "E"; an episode is
truncated after max_steps steps (None: never); seed seeds the environment's own stream of
starts, which reset(seed=s) reseeds. terminated: a crash, a reverse, a stall (more than 2000
steps without a new block) or the score below -25000; info["ending"] names it. Rewards: +100 on
entering the next block of the lap, -1000 for a crash, a reverse or a stall, 0 otherwise. Stepping
an ended episode raises neurons.Error: reset first.

VecEnv(track="B", num_envs=64, seed=0, max_steps=None, threads=0, render_mode=None): track i is
Env(track, max_steps, seed + i); all are stepped in one call (on `threads` threads, 0 chooses).
A track whose episode ends is reset at once: its row of obs is the new episode's first
observation and info["final_obs"] holds the ended one's last (info["_final_obs"] marks those
rows); info's other entries are arrays with the ended episodes' final states for those rows.

drive_train's greedy starts: env.reset_start(seed, purpose, k) puts the vehicle at the drivable
start that drive_train drives as episode k of a set (purpose STARTS_HELD_OUT: the held-out
episodes of a run with --seed=seed; STARTS_EVAL: --eval/--watch --eval; STARTS_EVALUATION: the
evaluations during training), info["redrawn"] counting the undrivable starts drawn again;
start_seed(seed, purpose, k, attempt) is the seed of one attempt, start_drivable(track, s) tells
whether reset(seed=s) gives a start from which some action survives the first step.
"""
import numpy as np

from . import _neurons

_compiled = _neurons.drive
available = _compiled.available


class Box:
    """Values in [low, high] of one shape and dtype (the description gymnasium's Box gives)."""

    def __init__(self, low, high, shape, dtype=np.float32):
        self.shape = tuple(shape)
        self.dtype = np.dtype(dtype)
        self.low = np.full(self.shape, low, self.dtype)
        self.high = np.full(self.shape, high, self.dtype)
        self._rng = np.random.default_rng()

    def seed(self, seed=None):
        self._rng = np.random.default_rng(seed)

    def sample(self):
        return self._rng.uniform(self.low, self.high).astype(self.dtype)

    def contains(self, x):
        x = np.asarray(x)
        return x.shape == self.shape and bool(np.all((x >= self.low) & (x <= self.high)))

    __contains__ = contains

    def __repr__(self):
        return f"Box({float(self.low.flat[0]):g}, {float(self.high.flat[0]):g}, {self.shape}, {self.dtype})"


class Discrete:
    """The integers 0 ... n - 1 (the description gymnasium's Discrete gives)."""

    def __init__(self, n):
        self.n = int(n)
        self.shape = ()
        self.dtype = np.dtype(np.int64)
        self.start = 0
        self._rng = np.random.default_rng()

    def seed(self, seed=None):
        self._rng = np.random.default_rng(seed)

    def sample(self):
        return int(self._rng.integers(self.n))

    def contains(self, x):
        try:
            return float(x) == int(x) and 0 <= int(x) < self.n
        except (TypeError, ValueError):
            return False

    __contains__ = contains

    def __repr__(self):
        return f"Discrete({self.n})"


class MultiDiscrete:
    """One integer 0 ... n - 1 for each of several tracks (gymnasium's MultiDiscrete)."""

    def __init__(self, nvec):
        self.nvec = np.asarray(nvec, np.int64)
        self.shape = self.nvec.shape
        self.dtype = np.dtype(np.int64)
        self._rng = np.random.default_rng()

    def seed(self, seed=None):
        self._rng = np.random.default_rng(seed)

    def sample(self):
        return self._rng.integers(self.nvec).astype(np.int64)

    def contains(self, x):
        x = np.asarray(x)
        return (x.shape == self.shape and np.issubdtype(x.dtype, np.integer)
                and bool(np.all((x >= 0) & (x < self.nvec))))

    __contains__ = contains

    def __repr__(self):
        return f"MultiDiscrete({self.nvec.tolist()})"


# The sensors read the distance to the edge in tenths, capped at 49, / 50.
OBS_LOW, OBS_HIGH = 0.0, 0.98

if available:
    ENDINGS = _compiled.ENDINGS
    track_blocks = _compiled.track_blocks
    start_seed = _compiled.start_seed
    start_drivable = _compiled.start_drivable
    STARTS_EVALUATION = _compiled.STARTS_EVALUATION
    STARTS_SECOND = _compiled.STARTS_SECOND
    STARTS_HELD_OUT = _compiled.STARTS_HELD_OUT
    STARTS_EVAL = _compiled.STARTS_EVAL

    class Env(_compiled.Env):
        """One track; see the module's help (help(neurons.drive))."""

        metadata = {"render_modes": ["ansi"]}
        observation_space = Box(OBS_LOW, OBS_HIGH, (3,), np.float32)
        action_space = Discrete(3)
        spec = None

        def __init__(self, track="B", max_steps=None, seed=0, render_mode=None):
            super().__init__(track, max_steps, seed, render_mode)
            self.observation_space = Box(OBS_LOW, OBS_HIGH, (3,), np.float32)
            self.action_space = Discrete(3)

        @property
        def unwrapped(self):
            return self

        def __enter__(self):
            return self

        def __exit__(self, *exc):
            self.close()
            return False

        def __repr__(self):
            return f"neurons.drive.Env({self.track!r}, max_steps={self.max_steps})"

    class VecEnv(_compiled.VecEnv):
        """Many tracks stepped in one call; see the module's help (help(neurons.drive))."""

        metadata = {"render_modes": ["ansi"], "autoreset_mode": "same_step"}

        def __init__(self, track="B", num_envs=64, seed=0, max_steps=None, threads=0,
                     render_mode=None):
            super().__init__(track, num_envs, seed, max_steps, threads, render_mode)
            n = self.num_envs
            self.single_observation_space = Box(OBS_LOW, OBS_HIGH, (3,), np.float32)
            self.single_action_space = Discrete(3)
            self.observation_space = Box(OBS_LOW, OBS_HIGH, (n, 3), np.float32)
            self.action_space = MultiDiscrete([3] * n)

        @property
        def unwrapped(self):
            return self

        def __enter__(self):
            return self

        def __exit__(self, *exc):
            self.close()
            return False

        def __repr__(self):
            return (f"neurons.drive.VecEnv({self.track!r}, num_envs={self.num_envs}, "
                    f"max_steps={self.max_steps})")
