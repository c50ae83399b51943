"""Tensors of the Python module: numpy views without copies and the library's products."""
import numpy as np
import pytest

import neurons


def reference_contraction(a, b, axes):
    """The sum in increasing k, one multiply then one add per term, in the element type."""
    dtype = np.result_type(a, b)
    lead, inner, tail = a.shape[: a.ndim - axes], a.shape[a.ndim - axes :], b.shape[axes:]
    k = int(np.prod(inner))
    a2 = a.astype(dtype).reshape(-1, k)
    b2 = b.astype(dtype).reshape(k, -1)
    out = np.zeros((a2.shape[0], b2.shape[1]), dtype)
    for i in range(a2.shape[0]):
        for j in range(b2.shape[1]):
            s = dtype.type(0)
            for p in range(k):
                s = dtype.type(s + dtype.type(a2[i, p] * b2[p, j]))
            out[i, j] = s
    return out.reshape(lead + tail)


@pytest.mark.parametrize(
    "shape_a, shape_b, axes, dtype, threads",
    [
        ((3, 5), (5, 4), 1, np.float32, 1),
        ((2, 3, 4), (3, 4, 2), 2, np.float32, 3),
        ((7,), (7, 6), 1, np.float64, 2),
        ((4, 9), (9,), 1, np.float64, 1),
    ],
)
def test_contract_gives_the_bits_of_the_reference_sum(shape_a, shape_b, axes, dtype, threads):
    rng = np.random.default_rng(sum(shape_a) + axes)
    a = rng.uniform(-1, 1, shape_a).astype(dtype)
    b = rng.uniform(-1, 1, shape_b).astype(dtype)
    result = neurons.contract(a, b, axes=axes, threads=threads)
    assert result.shape == shape_a[: len(shape_a) - axes] + shape_b[axes:]
    assert result.dtype == dtype
    assert np.asarray(result).tobytes() == reference_contraction(a, b, axes).tobytes()


def test_outer_and_mixed_types():
    a = np.array([1, 2, 3], np.float32)
    b = np.array([[1.5, -1], [0, 2]], np.float64)
    r = np.asarray(neurons.outer(a, b))
    assert r.dtype == np.float64 and r.shape == (3, 2, 2)
    assert (r == np.multiply.outer(a.astype(np.float64), b)).all()
    assert neurons.outer(a, a).dtype == np.float32


def test_a_tensor_is_seen_in_place_and_a_result_feeds_the_next_product():
    t = neurons.Tensor.zeros((2, 3))
    view = np.asarray(t)
    assert view.shape == (2, 3) and view.dtype == np.float32 and not view.any()
    view[1, 2] = 5
    assert t.numpy()[1, 2] == 5 and np.shares_memory(view, t.numpy())
    # Tensor(data) copies.
    source = np.arange(6, dtype=np.float64).reshape(3, 2)
    copy = neurons.Tensor(source)
    source[0, 0] = 99
    assert copy.dtype == np.float64 and np.asarray(copy)[0, 0] == 0
    assert neurons.Tensor(np.ones(2), dtype="float32").dtype == np.float32
    r = neurons.contract(t, copy)  # Tensors are arrays for the products
    assert np.asarray(r)[1].tolist() == [5 * 4, 5 * 5]
    del t
    view[0, 0] = 1  # the view keeps the tensor's memory alive
    assert "shape=(2, 3)" in repr(neurons.Tensor(view))


@pytest.mark.parametrize(
    "call, error, words",
    [
        (lambda: neurons.contract(np.ones((2, 3)), np.ones((4, 2))), ValueError, "extents differ"),
        (lambda: neurons.contract(np.ones((2, 3)), np.ones((3, 2)), axes=0), ValueError, "axes"),
        (lambda: neurons.contract(np.ones(3), np.ones(3)), ValueError, "leave at least one axis"),
        (lambda: neurons.contract(np.ones((0, 3)), np.ones((3, 2))), ValueError, "at least 1"),
        (lambda: neurons.contract(np.float32(2), np.ones(3)), ValueError, "at least one axis"),
        (lambda: neurons.contract(np.ones(3), np.ones((3, 1)), threads=0), ValueError, "threads"),
        (lambda: neurons.contract("ab", np.ones(3)), TypeError, ""),
        (lambda: neurons.Tensor.zeros((2, 0)), ValueError, "at least 1"),
        (lambda: neurons.Tensor.zeros((10**7, 10**7)), ValueError, "would not fit"),
        (lambda: neurons.outer(np.ones(10**6, np.float32), np.ones(10**6, np.float32)),
         ValueError, "would not fit"),
        (lambda: neurons.Tensor.zeros(()), ValueError, "at least one axis"),
        (lambda: neurons.Tensor.zeros((2,), dtype="int8"), ValueError, "float32 or float64"),
    ],
)
def test_bad_products_are_refused_with_a_reason(call, error, words):
    with pytest.raises(error, match=words):
        call()
