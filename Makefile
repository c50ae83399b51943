# Front door: thin wrappers over CMake presets. `make run` trains the agent live in the terminal;
# `make test` builds everything and runs every test.
JOBS ?= $(shell nproc)
BUILD := build/release
RUN_DIR := $(BUILD)/run

.PHONY: all deps configure build run run-xor test asan tsan bench fuzz clean

all: build

# The Python module and its tests need these before the build is configured.
PYTHON_PACKAGES := pybind11-dev python3-numpy python3-pytest python3-dev

deps:
	@scripts/ensure-packages.sh $(PYTHON_PACKAGES)

build: configure
	@cmake --build --preset release -j $(JOBS)

# Configures the release tree (which also fills the run folder with its data files).
configure: deps
	@cmake --preset release >/dev/null

# The main job: the agent learns to drive around the large seven-block track while the display
# draws it (Ctrl-C stops it). DRIVE_TEST picks another learning test, e.g. 8 (waits for Enter).
# Only drive_tests and what it links are built, so the first frame comes soon after a fresh clone.
DRIVE_TEST ?= 13
run: configure
	@cmake --build --preset release -j $(JOBS) --target drive_tests
	cd $(RUN_DIR) && ../drive/drive_tests --run=$(DRIVE_TEST)

# The exclusive-or learning tests.
run-xor: configure
	@cmake --build --preset release -j $(JOBS) --target neurons_tests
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
	@cmake --build --preset release -j $(JOBS) --target benches
	$(BUILD)/bench/bench_products --benchmark_counters_tabular=true
	$(BUILD)/bench/bench_learning --benchmark_counters_tabular=true
	$(BUILD)/bench/bench_agent --benchmark_counters_tabular=true
	$(BUILD)/bench/bench_minibatch --benchmark_counters_tabular=true
	$(BUILD)/bench/bench_env --benchmark_counters_tabular=true

fuzz: deps
	@scripts/ensure-packages.sh clang libclang-rt-14-dev
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS) --target fuzz_all
	scripts/fuzz.sh build/fuzz 60

clean:
	rm -rf build
