// Put before every source of the library's Arm-state build (tests/CMakeLists.txt), with the
// library's own flags: that build is there to run the sum the library takes where the compiler
// offers the DSP extension's byte instructions (__ARM_FEATURE_SIMD32) outside Thumb, and would
// pass for nothing where the flags gave Thumb code or a processor without them.
#pragma once

#if !defined(__arm__) || defined(__thumb__) || !defined(__ARM_FEATURE_SIMD32)
#error "the Arm-state build is not compiled in Arm state with the DSP extension's byte instructions"
#endif
