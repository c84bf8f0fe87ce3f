# Builds TOLVAREN.COM for DOS with the host's own g++ in 16-bit mode: code for a 386 or later
# in real mode, with no C library (the few pieces the commands use are in src/dos) and no
# libgcc, whose objects are 32-bit protected-mode code. Debian's g++-12-multilib gives g++ the
# 32-bit headers that this needs.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(TOLVAREN_DOS ON)
set(CMAKE_CXX_COMPILER g++)
# A test program cannot be linked before the project has its start-up code and linker script.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# -fno-tree-loop-distribute-patterns: a loop must not become a call to memset or memcpy, which
# nothing here defines. Sections of their own let the linker drop what no command calls.
set(CMAKE_CXX_FLAGS_INIT "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic \
-fno-asynchronous-unwind-tables -fno-stack-protector -fno-tree-loop-distribute-patterns \
-ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -static -Wl,--gc-sections")

# Tests run the .COM files in DOSBox through this runner.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/e2e/dosbox_run.py)
