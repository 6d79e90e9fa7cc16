# LuaJIT 2.1: Debian's package for the native build; for Windows, the static library that
# tools/build-luajit-windows.sh cross-builds into the build folder.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(VEL_LUAJIT_WIN_DIR "${CMAKE_BINARY_DIR}/luajit" CACHE PATH "Cross-built LuaJIT (include/, lib/)")
  if(VEL_LUAJIT_WIN_DIR STREQUAL "${CMAKE_BINARY_DIR}/luajit")
    # Builds it on the first configure (seconds, from Debian's source package); later a no-op.
    execute_process(COMMAND ${PROJECT_SOURCE_DIR}/tools/build-luajit-windows.sh ${CMAKE_BINARY_DIR}
                    RESULT_VARIABLE VEL_LUAJIT_RESULT)
    if(NOT VEL_LUAJIT_RESULT EQUAL 0)
      message(FATAL_ERROR "tools/build-luajit-windows.sh ${CMAKE_BINARY_DIR} failed")
    endif()
  elseif(NOT EXISTS "${VEL_LUAJIT_WIN_DIR}/lib/libluajit.a")
    message(FATAL_ERROR "No Windows LuaJIT in ${VEL_LUAJIT_WIN_DIR}; run tools/build-luajit-windows.sh on a build folder")
  endif()
  add_library(luajit STATIC IMPORTED GLOBAL)
  set_target_properties(luajit PROPERTIES
    IMPORTED_LOCATION "${VEL_LUAJIT_WIN_DIR}/lib/libluajit.a"
    INTERFACE_INCLUDE_DIRECTORIES "${VEL_LUAJIT_WIN_DIR}/include")
else()
  # Linked statically, as the DLL links it, so that calls into Lua cost what they cost there.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LUAJIT REQUIRED luajit)
  find_library(VEL_LUAJIT_STATIC NAMES libluajit-5.1.a REQUIRED HINTS ${LUAJIT_LIBRARY_DIRS})
  add_library(luajit STATIC IMPORTED GLOBAL)
  set_target_properties(luajit PROPERTIES
    IMPORTED_LOCATION "${VEL_LUAJIT_STATIC}"
    INTERFACE_INCLUDE_DIRECTORIES "${LUAJIT_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES "m;dl")
endif()
