"""The peer of bench_minibatch: one minibatch step of a sigmoid network on one thread.

Usage: minibatch_torch.py [LAYERS [BATCH]], LAYERS like 784-128-10 (default), BATCH 64.
One step: forward pass of the batch, half the squared error summed over the outputs and averaged
over the batch, backpropagation and one plain gradient step, as the library's batch step makes.
Prints the median over 5 rounds of the time of one step, in milliseconds of the thread's processor
time (on a busy machine the waits are not the step's), and nothing else.

minibatch_torch.py --serve: the same steps in rounds asked for on standard input, so the caller
can time its own rounds in between while this process waits (one thread, nothing spinning). It
first prints "ready CORE", CORE the kernel the BLAS below torch picked (or "unknown"); then, for
each line "LAYERS BATCH [ACTIVATION [OPTIMIZER]]" it reads (ACTIVATION sigmoid, the default, or
relu, after every layer; OPTIMIZER sgd, the default, or adam), it runs one round of that
network's step (about 0.2 s, after a warm-up the first time) and prints the milliseconds of one
step; it ends at the end of input.
"""
import ctypes
import os
import statistics
import sys
import time

# one thread in every layer below torch too: its BLAS would otherwise start threads of its own
for name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[name] = "1"

import torch  # noqa: E402


ACTIVATIONS = {"sigmoid": torch.nn.Sigmoid, "relu": torch.nn.ReLU}


def make_step(sizes, batch, activation="sigmoid", optimizer_name="sgd"):
    torch.manual_seed(1)
    layers = []
    for n_in, n_out in zip(sizes, sizes[1:]):
        layers += [torch.nn.Linear(n_in, n_out), ACTIVATIONS[activation]()]
    model = torch.nn.Sequential(*layers)
    if optimizer_name == "adam":
        optimizer = torch.optim.Adam(model.parameters(), lr=0.001)
    else:
        optimizer = torch.optim.SGD(model.parameters(), lr=0.1)
    x = torch.rand(batch, sizes[0])
    y = torch.rand(batch, sizes[-1])

    def step():
        optimizer.zero_grad()
        loss = ((model(x) - y) ** 2).sum(dim=1).mean() / 2
        loss.backward()
        optimizer.step()

    for _ in range(50):
        step()
    return step


def blas_core():
    """The kernel OpenBLAS (torch's BLAS here) chose, when that is the BLAS loaded."""
    for name in ("libblas.so.3", "libopenblas.so.0"):
        try:
            lib = ctypes.CDLL(name)
            lib.openblas_get_corename.restype = ctypes.c_char_p
            return lib.openblas_get_corename().decode()
        except (OSError, AttributeError):
            continue
    return "unknown"


def one_round(step, n):
    start = time.thread_time()
    for _ in range(n):
        step()
    return (time.thread_time() - start) / n


def serve():
    torch.set_num_threads(1)
    torch.mm(torch.rand(8, 8), torch.rand(8, 8))  # loads the BLAS before its kernel is asked for
    print(f"ready {blas_core()}", flush=True)
    steps = {}
    for line in sys.stdin:
        words = line.split()
        if not 2 <= len(words) <= 4 or (len(words) > 2 and words[2] not in ACTIVATIONS):
            print("-1", flush=True)
            continue
        key = (words[0], int(words[1]), *words[2:])
        if key not in steps:
            step = make_step([int(s) for s in words[0].split("-")], key[1], *words[2:])
            per_step = one_round(step, 5)
            steps[key] = (step, max(5, int(0.2 / max(per_step, 1e-6))))
        step, n = steps[key]
        print(f"{one_round(step, n) * 1e3:.6f}", flush=True)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--serve":
        serve()
        return
    sizes = [int(s) for s in (sys.argv[1] if len(sys.argv) > 1 else "784-128-10").split("-")]
    batch = int(sys.argv[2]) if len(sys.argv) > 2 else 64
    torch.set_num_threads(1)
    step = make_step(sizes, batch)
    rounds = [one_round(step, 200) for _ in range(5)]
    print(f"{statistics.median(rounds) * 1e3:.6f}")


if __name__ == "__main__":
    main()
