# Cross build for Windows x64 with Debian's MinGW-w64 -posix compilers (their thread model has
# std::thread and std::mutex). Every binary links the MinGW runtime statically, so none needs a
# runtime DLL beside it: the plugin DLL goes into the game folder alone, and the test programs run
# under Wine as they are. Test programs run through tools/wine-run.sh in a Wine prefix of the build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEL_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VEL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VEL_MINGW}-windres)
set(CMAKE_DLLTOOL ${VEL_MINGW}-dlltool)
set(CMAKE_OBJDUMP ${VEL_MINGW}-objdump)
set(CMAKE_OBJCOPY ${VEL_MINGW}-objcopy)

set(CMAKE_FIND_ROOT_PATH /usr/${VEL_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)

get_filename_component(VEL_WINE_RUN "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh" REALPATH)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VEL_WINE_RUN};--prefix;${CMAKE_BINARY_DIR}/wine")
