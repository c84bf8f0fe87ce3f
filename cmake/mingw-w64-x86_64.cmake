# Cross-builds tolvaren.exe for the Windows console with Debian's mingw-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
# GoogleTest, built from source for the tests, and the loader's check's C test enable C as well.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Tests run the .exe under wine; Debian keeps wine64 out of PATH.
find_program(TOLVAREN_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(TOLVAREN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLVAREN_WINE})
endif()
