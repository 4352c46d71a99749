// The interactive simulator on the platform's own screen: a window, or the page's canvas.
#include "app/startup.h"
#include "network/kernels.h"
#include "platform/window_backend.h"

int main(int argc, char** argv) {
  UseWindowBackend();
  // The kernels the processor got, for whoever checks from outside (the page's tests).
  WindowNote("kernelPath", KernelPathName(ActiveKernelPath()));
  return AvalancheMain(argc, argv);
}
