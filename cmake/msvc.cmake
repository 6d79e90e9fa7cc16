# Freestanding Windows x64 binaries in the MSVC ABI, built with clang's MSVC target and lld-link:
# no C or C++ runtime, imports only through import libraries made from .def files. The tests use
# them to play the MSVC-built side (the game executable, the host's calls into plugin objects).
#
#   vel_msvc_binary(NAME launcher KIND EXE|DLL SOURCES a.cpp ... [ENTRY Start]
#                   [IMPORTS kernel32.def ...] [INCLUDES dir ...] [DEFINES NAME ...])
# builds ${CMAKE_CURRENT_BINARY_DIR}/NAME.exe or .dll (target NAME; the path in NAME_OUTPUT).
find_program(VEL_CLANGXX NAMES clang++-14 clang++ REQUIRED)
find_program(VEL_LLD_LINK NAMES lld-link-14 lld-link REQUIRED)
find_program(VEL_LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool REQUIRED)

set(VEL_MSVC_CXX_FLAGS --target=x86_64-pc-windows-msvc -std=c++20 -ffreestanding -fno-exceptions -fno-rtti
    -fno-autolink -mno-stack-arg-probe -O1 -Wall -Wextra -Werror)

# An import library for the exports a .def file names (one rule per folder, however many binaries
# use it).
function(vel_msvc_import_lib DEF OUT_VAR)
  get_filename_component(stem ${DEF} NAME_WE)
  set(lib ${CMAKE_CURRENT_BINARY_DIR}/msvc/${stem}.lib)
  set(${OUT_VAR} ${lib} PARENT_SCOPE)
  get_property(made DIRECTORY PROPERTY VEL_MSVC_IMPORT_LIBS)
  if(lib IN_LIST made)
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY VEL_MSVC_IMPORT_LIBS ${lib})
  add_custom_command(OUTPUT ${lib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/msvc
    COMMAND ${VEL_LLVM_DLLTOOL} -m i386:x86-64 -d ${DEF} -l ${lib}
    DEPENDS ${DEF} VERBATIM)
endfunction()

function(vel_msvc_binary)
  cmake_parse_arguments(ARG "" "NAME;KIND;ENTRY" "SOURCES;IMPORTS;INCLUDES;DEFINES" ${ARGN})
  set(objdir ${CMAKE_CURRENT_BINARY_DIR}/msvc/${ARG_NAME})
  set(flags)
  foreach(dir ${ARG_INCLUDES})
    list(APPEND flags -I${dir})
  endforeach()
  foreach(def ${ARG_DEFINES})
    list(APPEND flags -D${def})
  endforeach()

  set(objects)
  foreach(src ${ARG_SOURCES})
    get_filename_component(src ${src} ABSOLUTE)
    get_filename_component(stem ${src} NAME_WE)
    set(obj ${objdir}/${stem}.obj)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${objdir}
      COMMAND ${VEL_CLANGXX} ${VEL_MSVC_CXX_FLAGS} ${flags} -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src} DEPFILE ${obj}.d
      COMMENT "Building MSVC-ABI object ${ARG_NAME}/${stem}.obj" VERBATIM)
    list(APPEND objects ${obj})
  endforeach()

  set(libs)
  foreach(def ${ARG_IMPORTS})
    vel_msvc_import_lib(${def} lib)
    list(APPEND libs ${lib})
  endforeach()

  if(ARG_KIND STREQUAL "DLL")
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.dll)
    set(kind /dll)
  else()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.exe)
    set(kind /subsystem:console)
  endif()
  if(ARG_ENTRY)
    set(entry /entry:${ARG_ENTRY})
  else()
    set(entry /noentry)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${VEL_LLD_LINK} /nologo /nodefaultlib ${kind} ${entry} /implib:${objdir}/${ARG_NAME}.lib
            ${objects} ${libs} /out:${out}
    DEPENDS ${objects} ${libs}
    COMMENT "Linking MSVC-ABI ${ARG_NAME}" VERBATIM)
  add_custom_target(${ARG_NAME} ALL DEPENDS ${out})
  set(${ARG_NAME}_OUTPUT ${out} PARENT_SCOPE)
endfunction()
