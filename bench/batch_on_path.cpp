// The batch runner on a kernel path named first (portable, avx2-guarded, avx512-guarded, avx2, avx512), for
// comparing the paths' files byte for byte:  batch_on_path PATH [the batch runner's options]
#include <cstdio>
#include <cstring>

#include "batch/batch.h"
#include "network/kernels.h"
#include "network/state.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: batch_on_path PATH [options of avalanche-batch]\n");
    return 2;
  }
  for (KernelPath path : kKernelPaths) {
    if (std::strcmp(argv[1], KernelPathName(path)) != 0) continue;
    if (!UseKernelPath(path)) {
      std::fprintf(stderr, "batch_on_path: this processor cannot run the %s kernels\n", argv[1]);
      return 1;
    }
    argv[1] = argv[0];
    BatchOptions options;
    if (!ParseBatchOptions(argc - 1, argv + 1, options)) return kBatchUsage;
    const int status = RunBatch(options);
    FreeMemory();
    return status;
  }
  std::fprintf(stderr, "batch_on_path: no kernel path %s\n", argv[1]);
  return 2;
}
