"""The driving environments of the Python module: gymnasium's calling conventions, the vector
environment's tracks as the single ones, and the refusals of bad arguments."""
import os
import subprocess
import sys

import numpy as np
import pytest

import neurons
from neurons import drive

pytestmark = pytest.mark.skipif(not drive.available, reason="built without the environment library")

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def open_side(obs):
    """Steers toward the more open side: laps track C."""
    return 2 if obs[0] > obs[2] else 0


def test_reset_and_step_follow_the_gymnasium_conventions():
    env = drive.Env("C", max_steps=50, seed=3)
    obs, info = env.reset(seed=7)
    assert isinstance(obs, np.ndarray) and obs.shape == (3,) and obs.dtype == np.float32
    assert obs in env.observation_space and env.observation_space.shape == (3,)
    assert env.action_space.n == 3 and all(a in env.action_space for a in range(3))
    assert 3 not in env.action_space
    assert info == {"steps": 0, "blocks": 0, "laps": 0, "score": 0, "block": 0, "ending": "running"}
    score = 0
    for step in range(1, 51):
        obs, reward, terminated, truncated, info = env.step(np.int64(open_side(obs)))
        assert type(reward) is float and type(terminated) is bool and type(truncated) is bool
        assert obs in env.observation_space
        score += reward
        assert info["steps"] == step and info["score"] == score
        if terminated or truncated:
            break
    assert truncated and not terminated and info["ending"] == "step_limit" and step == 50
    with pytest.raises(neurons.Error, match="reset"):
        env.step(1)  # the episode has ended
    assert env.reset(seed=7)[0].tobytes() == drive.Env("C").reset(seed=7)[0].tobytes()
    assert env.unwrapped is env and env.max_steps == 50 and env.track == "C"


def test_a_hand_written_policy_laps_track_c_and_the_first_script_prints_laps():
    env = drive.Env("C", max_steps=3000)
    obs, info = env.reset(seed=1)
    while True:
        obs, reward, terminated, truncated, info = env.step(open_side(obs))
        if terminated or truncated:
            break
    assert info["laps"] >= 1 and info["blocks"] >= drive.track_blocks("C")
    example = os.path.join(ROOT, "examples", "python", "first_drive.py")
    out = subprocess.run([sys.executable, example], capture_output=True, text=True, check=True,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert "episode 0: 3 laps" in out.stdout, out.stdout
    # The README shows the same script, from its import on.
    with open(example) as f:
        script = f.read()
    with open(os.path.join(ROOT, "README.md")) as f:
        assert "```python\n" + script[script.index("import neurons"):] + "```" in f.read()


def test_each_track_of_a_vector_environment_is_the_single_environment():
    n, seed, limit = 5, 40, 60
    vec = drive.VecEnv("E", num_envs=n, seed=seed, max_steps=limit, threads=2)
    singles = [drive.Env("E", max_steps=limit, seed=seed + i) for i in range(n)]
    obs, info = vec.reset(seed=seed)
    assert obs.shape == (n, 3) and obs.dtype == np.float32 and info["steps"].tolist() == [0] * n
    single_obs = [e.reset(seed=seed + i)[0] for i, e in enumerate(singles)]
    assert obs.tobytes() == np.stack(single_obs).tobytes()
    rng = np.random.default_rng(0)
    ended_episodes = 0
    for _ in range(200):
        actions = rng.integers(0, 3, n)  # int64: converted
        obs, rewards, terminated, truncated, info = vec.step(actions)
        assert rewards.dtype == np.float32 and terminated.dtype == bool
        assert info["_final_obs"].tolist() == (terminated | truncated).tolist()
        for i, env in enumerate(singles):
            o, r, te, tr, inf = env.step(int(actions[i]))
            assert (r, te, tr) == (rewards[i], terminated[i], truncated[i])
            assert info["final_obs"][i].tobytes() == o.tobytes()
            assert info["laps"][i] == inf["laps"] and info["score"][i] == inf["score"]
            assert drive.ENDINGS[info["ending"][i]] == inf["ending"]
            if te or tr:
                ended_episodes += 1
                o, _ = env.reset()  # from its own stream, as the vector environment does
            assert obs[i].tobytes() == o.tobytes()
    assert ended_episodes > n  # random actions end episodes: the resets were compared too
    assert vec.action_space.shape == (n,) and vec.single_action_space.n == 3
    assert obs in vec.observation_space and vec.num_envs == n


def test_render_gives_the_frame_as_text():
    env = drive.Env("A", render_mode="ansi")
    env.reset(seed=2)
    frame = env.render()
    assert isinstance(frame, str) and frame.startswith("track A") and "@" in frame
    assert frame.endswith("\n")
    assert drive.Env("A").render() is None  # no render mode
    vec = drive.VecEnv("A", num_envs=2, render_mode="ansi")
    vec.reset(seed=2)
    frames = vec.render()
    assert len(frames) == 2 and frames[0] == frame


def test_bad_arguments_are_refused_with_a_reason():
    env = drive.Env("B")
    with pytest.raises(neurons.Error, match="reset"):
        env.step(1)  # never reset
    env.reset(seed=1)
    cases = [
        (lambda: drive.Env("Z"), neurons.Error, "Z"),
        (lambda: drive.Env("B", render_mode="human"), ValueError, "ansi"),
        (lambda: drive.VecEnv("B", num_envs=0), neurons.Error, ""),
        (lambda: drive.VecEnv("Q", num_envs=2), neurons.Error, "Q"),
        (lambda: env.step(3), neurons.Error, "3"),
        (lambda: env.step(-1), neurons.Error, "-1"),
        (lambda: env.step(2**40), neurons.Error, "action 1099511627776 is not"),
        (lambda: env.step(1.0), TypeError, "integer"),
        (lambda: env.step(True), TypeError, "integer"),
        (lambda: env.step("1"), TypeError, "integer"),
        (lambda: env.reset(seed=-1), ValueError, "4294967295"),
        (lambda: env.reset(seed=2**32), ValueError, "4294967295"),
        (lambda: env.reset(seed="x"), TypeError, "seed"),
        (lambda: drive.track_blocks("F"), ValueError, "A, B, C, D, E"),
    ]
    for call, error, words in cases:
        with pytest.raises(error, match=words):
            call()
        assert env.info["ending"] == "running"  # nothing above touched the episode
    env.close()
    with pytest.raises(ValueError, match="closed"):
        env.step(1)


def test_a_refused_vector_step_changes_nothing():
    vec, fresh = drive.VecEnv("D", num_envs=8, seed=5), drive.VecEnv("D", num_envs=8, seed=5)
    with pytest.raises(neurons.Error, match="reset"):
        vec.step(np.ones(8, np.int32))  # never reset
    vec.reset(seed=5)
    fresh.reset(seed=5)
    bad = np.ones(8, np.int32)
    bad[5] = 7
    cases = [
        (lambda: vec.step(bad), neurons.Error, "5"),
        (lambda: vec.step(np.array([1] * 7 + [2**40])), neurons.Error, "1099511627776 of track 7"),
        (lambda: vec.step(np.ones(7, np.int32)), ValueError, r"shape \(8,\)"),
        (lambda: vec.step(np.ones((8, 1), np.int32)), ValueError, "one action per track"),
        (lambda: vec.step(np.ones(8)), TypeError, "integers"),
        (lambda: vec.step("abc"), TypeError, "integers"),
    ]
    for call, error, words in cases:
        with pytest.raises(error, match=words):
            call()
    actions = np.arange(8, dtype=np.int32) % 3
    a, b = vec.step(actions), fresh.step(actions.tolist())
    assert a[0].tobytes() == b[0].tobytes() and a[1].tobytes() == b[1].tobytes()


def test_reset_start_takes_drive_trains_drivable_starts_and_counts_the_redrawn():
    env = drive.Env("B", seed=0)
    redrawn = 0
    for k in range(40):
        obs, info = env.reset_start(5, drive.STARTS_HELD_OUT, k)
        a = info["redrawn"]
        redrawn += a
        taken = drive.start_seed(5, drive.STARTS_HELD_OUT, k, a)
        assert drive.start_drivable("B", taken)
        assert all(not drive.start_drivable("B", drive.start_seed(5, drive.STARTS_HELD_OUT, k, j))
                   for j in range(a))
        again, _ = env.reset(seed=taken)
        assert again.tobytes() == obs.tobytes() and info["steps"] == 0
    assert redrawn > 0  # track B has undrivable starts among 40
    assert drive.start_seed(5, drive.STARTS_HELD_OUT, 0) != drive.start_seed(5, drive.STARTS_EVAL, 0)
    with pytest.raises(Exception):
        drive.start_drivable("F", 1)
