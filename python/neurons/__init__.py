"""neurons: tensors, feed-forward networks and driving environments.

    import neurons
    net = neurons.Network([2, 4, 1], activation="sigmoid", rate=1.0, seed=1)
    net.train(x, target)          # online, one step per sample
    net.train_batch(xs, targets)  # one minibatch step
    net.predict(x)
    net.save("xor.net"); neurons.Network.load("xor.net")

    env = neurons.drive.Env("B", max_steps=1000)
    obs, info = env.reset(seed=1)
    obs, reward, terminated, truncated, info = env.step(0)

Errors of the library raise neurons.Error with its reason; bad arguments raise ValueError or
TypeError.
"""
from ._neurons import Error, Network, Tensor, contract, outer, seed, __version__
from . import drive

__all__ = ["Error", "Network", "Tensor", "contract", "outer", "seed", "drive", "__version__"]
