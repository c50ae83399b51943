# Front door: thin wrappers over CMake presets. `make run` trains the agent live in the terminal;
# `make test` builds everything and runs every test.
JOBS ?= $(shell nproc)
BUILD := build/release
RUN_DIR := $(BUILD)/run

.PHONY: all deps build run run-xor test asan tsan bench fuzz clean

all: build

deps:
	@scripts/ensure-packages.sh

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

# The main job: the agent learns to drive around the large seven-block track while the display
# draws it (Ctrl-C stops it). DRIVE_TEST picks another learning test, e.g. 8 (waits for Enter).
DRIVE_TEST ?= 13
run: build
	cd $(RUN_DIR) && ../drive/drive_tests --run=$(DRIVE_TEST)

# The exclusive-or learning tests.
run-xor: build
	cd $(RUN_DIR) && ../neurons_tests/neurons_tests

# The sweep checks run their grids through GNU parallel and a one-node Slurm cluster.
TEST_PACKAGES := parallel slurm-wlm munge

test: build
	@scripts/ensure-packages.sh $(TEST_PACKAGES)
	ctest --preset release -j $(JOBS)

asan: deps
	@scripts/ensure-packages.sh $(TEST_PACKAGES)
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS) --target threaded_tests
	ctest --preset tsan -j $(JOBS) -L threads

bench: deps
	@scripts/ensure-packages.sh libbenchmark-dev libfann-dev libopenblas-dev python3-torch
	@cmake --preset release -DNEURONS_BUILD_BENCH=ON >/dev/null
	@cmake --build --preset release -j $(JOBS)
	$(BUILD)/bench/bench_products --benchmark_counters_tabular=true
	$(BUILD)/bench/bench_learning --benchmark_counters_tabular=true
	$(BUILD)/bench/bench_agent --benchmark_counters_tabular=true
	$(BUILD)/bench/bench_minibatch --benchmark_counters_tabular=true

fuzz: deps
	@scripts/ensure-packages.sh clang libclang-rt-14-dev
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS) --target fuzz_all
	scripts/fuzz.sh build/fuzz 60

clean:
	rm -rf build
