// The web build runs its kernels on WebAssembly's vectors: the path the kernel tests hold against
// plain float arithmetic here is there to be tested, not skipped.
#include <gtest/gtest.h>

#include "network/kernels.h"

TEST(WebKernelPath, TheVectorPathRunsHere) {
  EXPECT_TRUE(KernelPathAvailable(KernelPath::kSimd128));
  const KernelPath saved = ActiveKernelPath();
  ASSERT_TRUE(UseKernelPath(KernelPath::kSimd128));
  EXPECT_TRUE(PlainFloatPath());
  UseKernelPath(saved);
}
