# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 GCC 12, the variant with POSIX
# threads (std::thread, std::mutex and <condition_variable> need it). Everything is linked
# statically, libgcc, libstdc++ and winpthread included, so that the program imports only the
# system's own DLLs.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
#
# The top-level CMakeLists.txt then builds (or takes from the cache) the Windows libraries with
# scripts/build-windows-deps.sh and looks for them there. Tests run under Wine: ctest starts each
# test executable through scripts/wine-exec.sh, which wants a prefix of its own for the run
# (scripts/wine-prefix.sh makes one; `make test-windows` does both).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QM_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QM_MINGW_TRIPLE}-windres)

# Libraries, headers and packages come from the MinGW sysroot (and the prefixes that the
# project adds to this list), never from the build machine; programs do.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

get_filename_component(qm_toolchain_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${qm_toolchain_root}/scripts/wine-exec.sh")
