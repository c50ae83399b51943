"""Drives track C with a hand-written policy (steer toward the more open side) and prints the laps.
Run: PYTHONPATH=build/release/python python3 examples/python/first_drive.py (or installed: python3 ...)"""
import neurons

env = neurons.drive.Env("C", max_steps=5000)
for episode in range(3):
    obs, info = env.reset(seed=episode + 1)
    terminated = truncated = False
    while not (terminated or truncated):
        left, front, right = obs
        action = 2 if left > right else 0  # 2 turns left, 0 right, 1 keeps straight
        obs, reward, terminated, truncated, info = env.step(action)
    print(f"episode {episode}: {info['laps']} laps, {info['steps']} steps, ended by {info['ending']}")
