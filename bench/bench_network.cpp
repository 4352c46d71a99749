// Benchmarks of the network core: training and recall steps, a whole sequence, a run with a report.
#include <benchmark/benchmark.h>
BENCHMARK_MAIN();
