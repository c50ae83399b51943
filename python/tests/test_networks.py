"""The networks of the Python module: predictions, online and minibatch steps, weights seen in
place, files, and the refusals of bad arguments."""
import os

import numpy as np
import pytest

import neurons

XOR_X = np.array([[0, 0], [0, 1], [1, 0], [1, 1]], np.float32)
XOR_T = np.array([[0], [1], [1], [0]], np.float32)


def bits(a):
    return np.ascontiguousarray(a).tobytes()


def weights_bytes(net):
    return [bits(w) for w in net.weights]


def test_xor_is_learnt_online_and_reloaded_with_the_same_bits(tmp_path):
    net = neurons.Network([2, 4, 1], rate=1.0, seed=1)
    for _ in range(2000):
        net.train(XOR_X, XOR_T)
    answers = net.predict(XOR_X)
    assert answers.shape == (4, 1) and answers.dtype == np.float32
    assert ((answers > 0.5) == (XOR_T > 0.5)).all(), answers
    path = tmp_path / "xor.net"
    net.save(path)  # os.PathLike
    loaded = neurons.Network.load(str(path))
    assert loaded.layout == [(2,), (4,), (1,)]
    assert loaded.activations == ["sigmoid", "sigmoid"]
    assert bits(loaded.predict(XOR_X)) == bits(answers)
    assert weights_bytes(loaded) == weights_bytes(net)


@pytest.mark.parametrize("dtype", ["float32", "float64"])
def test_a_batch_gives_the_bits_of_its_samples_one_by_one(dtype):
    net = neurons.Network([3, 5, (2, 2)], activation=["tanh", "identity"], seed=7, dtype=dtype)
    x = np.random.default_rng(3).uniform(-1, 1, (6, 3)).astype(dtype)
    batch = net.predict(x)
    assert batch.shape == (6, 2, 2) and batch.dtype == np.dtype(dtype)
    for i in range(6):
        assert bits(net.predict(x[i])) == bits(batch[i])
    assert net.predict(x[:0]).shape == (0, 2, 2)


def test_online_training_on_a_batch_is_the_loop_of_its_samples():
    x = np.random.default_rng(1).uniform(0, 1, (5, 2)).astype(np.float32)
    t = np.random.default_rng(2).uniform(0, 1, (5, 1)).astype(np.float32)
    together, apart = (neurons.Network([2, 3, 1], rate=0.5, seed=4) for _ in range(2))
    together.train(x, t)
    for i in range(5):
        apart.train(x[i], t[i])
    assert weights_bytes(together) == weights_bytes(apart)
    # Other dtypes and memory orders are converted, giving the same steps.
    converted = neurons.Network([2, 3, 1], rate=0.5, seed=4)
    converted.train(np.asfortranarray(x.astype(np.float64)), t.tolist())
    assert weights_bytes(converted) == weights_bytes(together)


def test_a_minibatch_of_one_is_the_online_step_and_larger_ones_learn():
    online, batched = (neurons.Network([2, 4, 1], rate=1.0, seed=9) for _ in range(2))
    for k in range(4):
        online.train(XOR_X[k], XOR_T[k])
        batched.train_batch(XOR_X[k : k + 1], XOR_T[k : k + 1])
    assert weights_bytes(online) == weights_bytes(batched)

    net = neurons.Network([2, 4, 1], rate=2.0, seed=1)
    first = net.train_batch(XOR_X, XOR_T)
    for _ in range(3000):
        last = net.train_batch(XOR_X, XOR_T)
    assert last < first / 10, (first, last)
    # A batch of another size, then the first size again, keeps stepping the same weights.
    net.train_batch(XOR_X[:2], XOR_T[:2])
    before = weights_bytes(net)
    net.train_batch(XOR_X, XOR_T)
    assert weights_bytes(net) != before


def test_weights_are_views_that_keep_the_network_alive():
    net = neurons.Network([2, 2, 1], seed=5, activation="identity")
    w1, w2 = net.weights
    assert w1.shape == (3, 2) and w2.shape == (3, 1)
    w1[:] = 0
    w2[:] = 0
    w2[2, 0] = 0.25  # the bias of the output
    assert net.predict(np.array([3, 4], np.float32))[0] == np.float32(0.25)
    again = net.weights[1]
    assert np.shares_memory(again, w2)
    net.train_batch(np.ones((2, 2), np.float32), np.ones((2, 1), np.float32))
    net.train(np.ones(2, np.float32), np.ones(1, np.float32))
    assert w2[2, 0] != 0.25 and w2.tobytes() == net.weights[1].tobytes()  # still the live weights
    del net, again
    w2[0, 0] = 1.0  # still the network's memory, alive through the view


def test_the_same_seed_gives_the_same_weights_and_a_constant_init_is_constant():
    a, b = neurons.Network([4, 8, 2], seed=11), neurons.Network([4, 8, 2], seed=11)
    assert weights_bytes(a) == weights_bytes(b)
    assert weights_bytes(a) != weights_bytes(neurons.Network([4, 8, 2], seed=12))
    c = neurons.Network([4, 8, 2], init=0.5)
    assert all((w == 0.5).all() for w in c.weights)
    lo, hi = -0.1, 0.3
    d = neurons.Network([4, 8, 2], init=(lo, hi), seed=1)
    assert all(((w >= np.float32(lo)) & (w < np.float32(hi))).all() for w in d.weights)


def test_rate_and_threads_can_be_changed_and_threads_change_no_bit():
    x = np.random.default_rng(5).uniform(0, 1, (8, 6)).astype(np.float32)
    t = np.random.default_rng(6).uniform(0, 1, (8, 3)).astype(np.float32)
    one, four = (neurons.Network([6, 16, 3], seed=2) for _ in range(2))
    four.threads = 4
    assert four.threads == 4 and one.threads == 1
    for net in (one, four):
        net.rate = 0.25
        assert net.rate == 0.25
        net.train_batch(x, t)
        net.train(x, t)
    assert weights_bytes(one) == weights_bytes(four)


def test_float64_networks_save_and_load(tmp_path):
    net = neurons.Network([2, 3, 1], seed=3, dtype=np.float64)
    net.train(XOR_X, XOR_T)
    path = os.path.join(tmp_path, "double.net")
    net.save(path)
    loaded = neurons.Network.load(path)
    assert loaded.dtype == np.float64
    assert bits(loaded.predict(XOR_X.astype(np.float64))) == bits(net.predict(XOR_X))


@pytest.mark.parametrize(
    "content, reason",
    [
        (None, "No such file"),
        ("", ""),
        ("neurons-network 1\ntype FLOAT\nendian 1\nlayers 1\n", ""),
        ("neurons-network 9\n", ""),
        ("not a network at all\n", ""),
    ],
)
def test_bad_network_files_raise_the_library_reason(tmp_path, content, reason):
    path = tmp_path / "bad.net"
    if content is not None:
        path.write_text(content)
    with pytest.raises(neurons.Error, match=reason) as caught:
        neurons.Network.load(path)
    assert str(caught.value), "the reason must not be empty"


def test_files_that_cannot_be_written_or_read_raise(tmp_path):
    net = neurons.Network([1, 1], seed=1)
    with pytest.raises(neurons.Error, match="No such file"):
        net.save(tmp_path / "missing" / "x.net")
    with pytest.raises(neurons.Error):
        net.save(tmp_path)  # a folder is left as it is
    with pytest.raises(neurons.Error):
        neurons.Network.load(tmp_path)
    with pytest.raises(TypeError):
        neurons.Network.load(b"bytes.net")


@pytest.mark.parametrize(
    "kwargs, error, words",
    [
        (dict(layout=[]), ValueError, "at least two layers"),
        (dict(layout=[3]), ValueError, "at least two layers"),
        (dict(layout=[2, 0, 1]), ValueError, "at least one neuron"),
        (dict(layout=[2, (3, 0), 1]), ValueError, "at least 1"),
        (dict(layout=[2, (), 1]), ValueError, "at least one axis"),
        (dict(layout="21"), TypeError, "list of layer sizes"),
        (dict(layout=[2, "x"]), TypeError, "a size or a tuple"),
        (dict(layout=[2, 1], activation="swish"), ValueError, "unknown 'swish'"),
        (dict(layout=[2, 2, 1], activation=["tanh"]), ValueError, "1 names for 2"),
        (dict(layout=[2, 1], rate=float("nan")), ValueError, "rate"),
        (dict(layout=[2, 1], threads=0), ValueError, "threads"),
        (dict(layout=[2, 1], threads=5000), ValueError, "threads"),
        (dict(layout=[2, 1], init=(1.0, -1.0)), ValueError, "low <= high"),
        (dict(layout=[2, 1], dtype="int32"), ValueError, "float32 or float64"),
        (dict(layout=[100000, 100000, 100000]), ValueError, "would not fit"),
        (dict(layout=[2, (10**6, 10**6), 1]), ValueError, "would not fit"),
    ],
)
def test_bad_networks_are_refused_with_a_reason(kwargs, error, words):
    with pytest.raises(error, match=words):
        neurons.Network(**kwargs)


def test_bad_samples_are_refused_with_a_reason():
    net = neurons.Network([2, 3, 1], seed=1)
    cases = [
        (lambda: net.predict(np.zeros(3)), ValueError, r"shape \(3,\).*takes \(2,\)"),
        (lambda: net.predict(np.zeros((2, 2, 2))), ValueError, "takes"),
        (lambda: net.predict("ab"), TypeError, "array of numbers"),
        (lambda: net.train(np.zeros((3, 2)), np.zeros((2, 1))), ValueError, "3 samples.*2 samples"),
        (lambda: net.train(np.zeros(2), np.zeros(2)), ValueError, r"gives \(1,\)"),
        (lambda: net.train_batch(np.zeros(2), np.zeros(1)), ValueError, "batches"),
        (lambda: net.train_batch(np.zeros((0, 2)), np.zeros((0, 1))), ValueError, "no sample"),
        (lambda: net.train_batch(np.zeros((4, 2)), np.zeros((3, 1))), ValueError, "4 samples"),
        (lambda: setattr(net, "rate", float("inf")), ValueError, "rate"),
    ]
    before = weights_bytes(net)
    for call, error, words in cases:
        with pytest.raises(error, match=words):
            call()
    assert weights_bytes(net) == before


def test_sgd_through_the_optimizer_is_the_plain_step_and_adam_learns():
    plain, sgd = (neurons.Network([2, 4, 1], rate=0.5, seed=3) for _ in range(2))
    sgd.set_optimizer("sgd", learning_rate=0.5)
    for _ in range(5):
        for net in (plain, sgd):
            net.train_batch(XOR_X, XOR_T)
            net.train(XOR_X, XOR_T)
    assert weights_bytes(plain) == weights_bytes(sgd)
    assert sgd.optimizer["kind"] == "sgd" and sgd.optimizer["steps"] == 5 * (1 + 4)

    adam = neurons.Network([2, 8, 1], seed=1)
    adam.set_optimizer("adam", learning_rate=0.05)
    settings = adam.optimizer
    assert (settings["momentum"], settings["decay"], settings["epsilon"]) == (0.9, 0.999, 1e-8)
    first = adam.train_batch(XOR_X, XOR_T)
    for _ in range(500):
        last = adam.train_batch(XOR_X, XOR_T)
    assert last < first / 10, (first, last)
    adam.set_optimizer(None)
    assert adam.optimizer is None


def test_a_saved_optimizer_resumes_with_the_same_bits(tmp_path):
    def trained(steps, net=None):
        net = net or neurons.Network([2, 5, 1], seed=8)
        if net.optimizer is None:
            net.set_optimizer("rmsprop", learning_rate=0.02, weight_decay=1e-3, clip_norm=1.0)
        for _ in range(steps):
            net.train_batch(XOR_X, XOR_T)
        return net

    whole = trained(20)
    half = trained(10)
    half.save(tmp_path / "half.net")
    half.save_optimizer(tmp_path / "half.opt")
    resumed = neurons.Network.load(tmp_path / "half.net")
    resumed.load_optimizer(tmp_path / "half.opt")
    assert resumed.optimizer == half.optimizer
    trained(10, resumed)
    assert weights_bytes(resumed) == weights_bytes(whole)


def test_losses_and_a_network_file_without_its_loss(tmp_path):
    big = np.array([[5.0, -5.0]], np.float32), np.array([[10.0]], np.float32)
    squared, huber = (neurons.Network([2, 1], activation="identity", loss=l, rate=0.01, seed=2)
                      for l in ("squared", "huber"))
    assert huber.loss == "huber" and squared.loss == "squared"
    # Far from the target the Huber slope is capped at 1: a smaller step than the squared loss's.
    moves = []
    for net in (squared, huber):
        before = net.weights[0].copy()
        net.train(*big)
        moves.append(np.abs(net.weights[0] - before).max())
    assert moves[1] < moves[0]
    huber.save(tmp_path / "huber.net")
    loaded = neurons.Network.load(tmp_path / "huber.net")
    assert loaded.loss == "none"
    assert bits(loaded.predict(big[0])) == bits(huber.predict(big[0]))  # it still answers
    with pytest.raises(neurons.Error, match="loss"):
        loaded.train(*big)
    again = neurons.Network.load(tmp_path / "huber.net", loss="huber")
    assert again.loss == "huber"
    again.train(*big)
    for name in ("binary_cross_entropy", "logistic"):
        assert neurons.Network([2, 1], loss=name).loss == name


def test_bad_optimizers_are_refused_with_a_reason(tmp_path):
    net = neurons.Network([2, 3, 1], seed=1)
    cases = [
        (lambda: net.set_optimizer("lion"), ValueError, "unknown 'lion'"),
        (lambda: net.set_optimizer("adam", learning_rate=-1), neurons.Error, "learning rate"),
        (lambda: net.set_optimizer("momentum", momentum=1.0), neurons.Error, "momentum"),
        (lambda: net.set_optimizer("rmsprop", epsilon=0), neurons.Error, "epsilon"),
        (lambda: net.save_optimizer(tmp_path / "x.opt"), ValueError, "no optimizer"),
        (lambda: net.load_optimizer(tmp_path / "missing.opt"), neurons.Error, "missing.opt"),
        (lambda: neurons.Network([2, 1], loss="hinge"), ValueError, "unknown 'hinge'"),
        (lambda: neurons.Network.load(tmp_path / "x.net", loss="hinge"), ValueError, "hinge"),
    ]
    for call, error, words in cases:
        with pytest.raises(error, match=words):
            call()
    assert net.optimizer is None  # a refused optimizer leaves the network as it was
    other = neurons.Network([2, 7, 1], seed=1)
    other.set_optimizer("adam")
    other.save_optimizer(tmp_path / "other.opt")
    net.load_optimizer(tmp_path / "other.opt")
    before = weights_bytes(net)
    with pytest.raises(neurons.Error):
        net.train_batch(XOR_X, XOR_T)  # made for another layout
    assert weights_bytes(net) == before


def test_softmax_cross_entropy_classifies_and_reloads(tmp_path):
    rng = np.random.default_rng(4)
    centres = np.array([[0, 0], [3, 0], [0, 3]], np.float32)
    labels = rng.integers(0, 3, 96)
    x = (centres[labels] + rng.normal(0, 0.5, (96, 2))).astype(np.float32)
    targets = np.eye(3, dtype=np.float32)[labels]
    net = neurons.Network([2, 8, 3], activation=["tanh", "identity"], loss="softmax_cross_entropy",
                          rate=0.2, seed=6)
    assert net.loss == "softmax_cross_entropy"
    probabilities = net.predict(x)
    assert np.allclose(probabilities.sum(axis=1), 1, atol=1e-5) and (probabilities >= 0).all()
    assert bits(net.predict(x[3])) == bits(probabilities[3])
    first = net.train_batch(x, targets)
    for _ in range(300):
        last = net.train_batch(x, targets)
    assert last < first / 4, (first, last)
    assert (net.predict(x).argmax(axis=1) == labels).mean() > 0.9
    # Online steps are minibatch steps of one sample.
    a, b = (neurons.Network([2, 4, 3], loss="softmax_cross_entropy", seed=2) for _ in range(2))
    a.train(x[:5], targets[:5])
    for i in range(5):
        b.train_batch(x[i : i + 1], targets[i : i + 1])
    assert weights_bytes(a) == weights_bytes(b)
    net.save(tmp_path / "softmax.net")
    loaded = neurons.Network.load(tmp_path / "softmax.net", loss="softmax_cross_entropy")
    assert bits(loaded.predict(x)) == bits(net.predict(x))
