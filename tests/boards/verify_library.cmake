# tolvaren::verify for a board's project, from the source tree: every source of src/verify, as a
# firmware's plain Makefile takes the folder (a kernel for another processor builds to nothing),
# freestanding, with no C++ runtime.
enable_language(CXX)
file(GLOB verify_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../../src/verify/*.cpp)
add_library(verify_from_source STATIC ${verify_sources})
target_include_directories(verify_from_source PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../../src/verify)
target_compile_features(verify_from_source PUBLIC cxx_std_11)
target_compile_options(verify_from_source PRIVATE -ffreestanding -fno-exceptions -fno-rtti -Wconversion)
add_library(tolvaren::verify ALIAS verify_from_source)
