// The peer of bench_products, in a process of its own so that its threads (which spin for a while
// after each call) never share the processors with ours: OpenBLAS sgemm (sgemv for one row) on
// the products named by its arguments, MxNxK:T each (T threads), with the values bench_products
// uses. Prints "core NAME" (the kernel OpenBLAS chose), then one line "M N K T SECONDS" per
// product, SECONDS the wall time of one product, the mean over at least 0.3 s and 3 products.
#include <cblas.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

std::vector<float> values(size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> v(count);
  for (float &x : v) x = u(gen);
  return v;
}

}  // namespace

extern "C" void openblas_set_num_threads(int);
extern "C" char *openblas_get_corename(void);

int main(int argc, char **argv) {
  std::printf("core %s\n", openblas_get_corename());
  for (int i = 1; i < argc; ++i) {
    unsigned long m = 0, n = 0, k = 0, t = 0;
    if (std::sscanf(argv[i], "%lux%lux%lu:%lu", &m, &n, &k, &t) != 4 || m == 0 || n == 0 ||
        k == 0 || t == 0) {
      std::fprintf(stderr, "openblas_peer: %s is not MxNxK:T\n", argv[i]);
      return 2;
    }
    openblas_set_num_threads(static_cast<int>(t));
    const std::vector<float> a = values(m * k, 1), b = values(k * n, 2);
    std::vector<float> c(m * n);
    const int mi = static_cast<int>(m), ni = static_cast<int>(n), ki = static_cast<int>(k);
    auto product = [&] {
      if (m == 1)
        cblas_sgemv(CblasRowMajor, CblasTrans, ki, ni, 1.0f, b.data(), ni, a.data(), 1, 0.0f,
                    c.data(), 1);
      else
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, mi, ni, ki, 1.0f, a.data(), ki,
                    b.data(), ni, 0.0f, c.data(), ni);
    };
    product();
    using clock_type = std::chrono::steady_clock;
    const auto start = clock_type::now();
    double seconds = 0;
    long runs = 0;
    while (runs < 3 || seconds < 0.3) {
      product();
      ++runs;
      seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    }
    std::printf("%lu %lu %lu %lu %.9g\n", m, n, k, t, seconds / static_cast<double>(runs));
    std::fflush(stdout);
  }
  return 0;
}
