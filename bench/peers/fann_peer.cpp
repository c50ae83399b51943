// The peer of bench_learning, in a process of its own so that nothing of it shares the process
// with ours: FANN's sample-by-sample (incremental) training of sigmoid networks, learning rate
// 0.1, on the cases bench_learning writes to its input, one case a block:
//   KEY LAYERS n_0 ... n_{LAYERS-1} SAMPLES PER_RUN
// then SAMPLES lines of n_0 inputs followed by n_{LAYERS-1} targets. A run trains PER_RUN samples,
// taking the samples in turn; after one run outside the timing, runs are timed (wall clock) until
// at least 3 runs and 0.3 s. Prints one line "KEY SECONDS" per case, SECONDS the mean wall time of
// one sample. Bad input: a line on standard error and status 2.
#include <fann.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

bool read_case(FILE *in, long *key, std::vector<unsigned> *layers,
               std::vector<std::vector<fann_type>> *inputs,
               std::vector<std::vector<fann_type>> *targets, unsigned long *per_run) {
  unsigned long count = 0, samples = 0;
  if (std::fscanf(in, "%ld %lu", key, &count) != 2) return false;
  if (count < 2 || count > 64) return false;
  layers->assign(count, 0);
  for (auto &n : *layers)
    if (std::fscanf(in, "%u", &n) != 1 || n == 0) return false;
  if (std::fscanf(in, "%lu %lu", &samples, per_run) != 2 || samples == 0 || *per_run == 0)
    return false;
  inputs->assign(samples, std::vector<fann_type>(layers->front()));
  targets->assign(samples, std::vector<fann_type>(layers->back()));
  for (unsigned long s = 0; s < samples; ++s) {
    for (auto &v : (*inputs)[s])
      if (std::fscanf(in, "%f", &v) != 1) return false;
    for (auto &v : (*targets)[s])
      if (std::fscanf(in, "%f", &v) != 1) return false;
  }
  return true;
}

}  // namespace

int main() {
  long key = 0;
  std::vector<unsigned> layers;
  std::vector<std::vector<fann_type>> inputs, targets;
  unsigned long per_run = 0;
  for (;;) {
    int c = std::fgetc(stdin);
    while (c == ' ' || c == '\n' || c == '\t') c = std::fgetc(stdin);
    if (c == EOF) return 0;
    std::ungetc(c, stdin);
    if (!read_case(stdin, &key, &layers, &inputs, &targets, &per_run)) {
      std::fprintf(stderr, "fann_peer: a case that is not KEY LAYERS n... SAMPLES PER_RUN values\n");
      return 2;
    }
    struct fann *ann =
        fann_create_standard_array(static_cast<unsigned>(layers.size()), layers.data());
    fann_set_activation_function_hidden(ann, FANN_SIGMOID);
    fann_set_activation_function_output(ann, FANN_SIGMOID);
    fann_set_training_algorithm(ann, FANN_TRAIN_INCREMENTAL);
    fann_set_learning_rate(ann, 0.1f);
    auto run = [&] {
      for (unsigned long s = 0; s < per_run; ++s) {
        const size_t i = s % inputs.size();
        fann_train(ann, inputs[i].data(), targets[i].data());
      }
    };
    run();
    using clock_type = std::chrono::steady_clock;
    const auto start = clock_type::now();
    double seconds = 0;
    unsigned long runs = 0;
    while (runs < 3 || seconds < 0.3) {
      run();
      ++runs;
      seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    }
    fann_destroy(ann);
    std::printf("%ld %.9g\n", key, seconds / static_cast<double>(runs * per_run));
    std::fflush(stdout);
  }
}
