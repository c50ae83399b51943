"""The peer of bench_minibatch: one minibatch step of a sigmoid network on one thread.

Usage: minibatch_torch.py [LAYERS [BATCH]], LAYERS like 784-128-10 (default), BATCH 64.
One step: forward pass of the batch, half the squared error summed over the outputs and averaged
over the batch, backpropagation and one plain gradient step, as the library's batch step makes.
Prints the median over 5 rounds of the time of one step, in milliseconds of the thread's processor
time (on a busy machine the waits are not the step's), and nothing else.
"""
import os
import statistics
import sys
import time

# one thread in every layer below torch too: its BLAS would otherwise start threads of its own
for name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[name] = "1"

import torch  # noqa: E402


def main():
    sizes = [int(s) for s in (sys.argv[1] if len(sys.argv) > 1 else "784-128-10").split("-")]
    batch = int(sys.argv[2]) if len(sys.argv) > 2 else 64
    torch.set_num_threads(1)
    torch.manual_seed(1)
    layers = []
    for n_in, n_out in zip(sizes, sizes[1:]):
        layers += [torch.nn.Linear(n_in, n_out), torch.nn.Sigmoid()]
    model = torch.nn.Sequential(*layers)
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
    rounds = []
    for _ in range(5):
        n = 200
        start = time.thread_time()
        for _ in range(n):
            step()
        rounds.append((time.thread_time() - start) / n)
    print(f"{statistics.median(rounds) * 1e3:.6f}")


if __name__ == "__main__":
    main()
