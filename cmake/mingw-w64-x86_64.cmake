# Cross-builds for 64-bit Windows with Debian's MinGW-w64; the programs run under Wine.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# tools/build-windows.sh sets up Wine and builds and tests with this file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix-threads compiler: std::thread, std::mutex and std::condition_variable need it.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Windows 10 and later; the programs carry their C++ and threads run time within them, so
# they start from any folder without DLLs beside them.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Libraries and headers come from the MinGW tree only, programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Without this pkg-config quietly answers with the build machine's own .pc files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/x86_64-w64-mingw32/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# What Debian has no MinGW build of: Boost and stb_image are header-only and taken from the
# build machine's headers (find_package(Boost) fails under the find root), GoogleTest is
# built from its sources.
set(REELTWINE_BOOST_HEADERS /usr/include/boost)
set(REELTWINE_STB_HEADERS /usr/include/stb)
set(REELTWINE_GOOGLETEST_SOURCE /usr/src/googletest)

# Test discovery and CTest run the programs through Wine's loader itself: the `wine`
# wrapper prints a notice on every start. WINEPREFIX must be set in the environment of the
# build, or a new prefix lands in $HOME. The runner ends with the program, not with the
# last holder of its standard error (Wine hands that to processes that outlive it).
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${CMAKE_CURRENT_LIST_DIR}/../tools/run-under-wine.sh /usr/lib/wine/wine64)
