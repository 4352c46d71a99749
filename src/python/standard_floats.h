// The floating-point environment every path of the system computes in, held while the module works.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

// Round to nearest and no flushing of subnormals, whatever the host process or a library it loaded
// has set; the caller's environment is given back at the end of the scope.
class StandardFloats {
 public:
#if defined(__x86_64__) || defined(__i386__)
  StandardFloats() : saved_(_mm_getcsr()) { _mm_setcsr(0x1F80); }
  ~StandardFloats() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
#else
  StandardFloats() {
    std::fegetenv(&saved_);
    std::fesetenv(FE_DFL_ENV);
  }
  ~StandardFloats() { std::fesetenv(&saved_); }

 private:
  std::fenv_t saved_;
#endif
};
