# Freestanding Windows x64 binaries in the MSVC ABI, built with clang's MSVC target and lld-link:
# no C or C++ runtime, imports only through import libraries made from .def files. The tests use
# them to play the MSVC-built side (the game executable, the host's calls into plugin objects).
#
#   vel_msvc_binary(NAME launcher KIND EXE|DLL SOURCES a.cpp ... [ENTRY Start] [FILE_NAME name]
#                   [IMPORTS kernel32.def ...] [INCLUDES dir ...] [DEFINES NAME ...]
#                   [RESOURCES a.rc ...] [DEF exports.def] [OUTPUT_DIRECTORY dir])
# builds OUTPUT_DIRECTORY/FILE_NAME.exe or .dll (by default ${CMAKE_CURRENT_BINARY_DIR}/NAME; target
# NAME; the path in NAME_OUTPUT). DEF names the exports, forwarders ("name = other.name") among them.
find_program(VEL_CLANGXX NAMES clang++-14 clang++ REQUIRED)
find_program(VEL_LLD_LINK NAMES lld-link-14 lld-link REQUIRED)
find_program(VEL_LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool REQUIRED)
find_program(VEL_LLVM_RC NAMES llvm-rc-14 llvm-rc REQUIRED)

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
  cmake_parse_arguments(ARG "" "NAME;KIND;ENTRY;FILE_NAME;DEF;OUTPUT_DIRECTORY"
                        "SOURCES;IMPORTS;INCLUDES;DEFINES;RESOURCES"
                        ${ARGN})
  if(NOT ARG_FILE_NAME)
    set(ARG_FILE_NAME ${ARG_NAME})
  endif()
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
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

  # Resource scripts without the preprocessor: plain numbers, no headers.
  foreach(rc ${ARG_RESOURCES})
    get_filename_component(rc ${rc} ABSOLUTE)
    get_filename_component(stem ${rc} NAME_WE)
    set(res ${objdir}/${stem}.res)
    add_custom_command(OUTPUT ${res}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${objdir}
      COMMAND ${VEL_LLVM_RC} -no-preprocess /FO ${res} -- ${rc}
      DEPENDS ${rc}
      COMMENT "Compiling resources ${ARG_NAME}/${stem}.res" VERBATIM)
    list(APPEND objects ${res})
  endforeach()

  set(libs)
  foreach(def ${ARG_IMPORTS})
    vel_msvc_import_lib(${def} lib)
    list(APPEND libs ${lib})
  endforeach()

  if(ARG_KIND STREQUAL "DLL")
    set(out ${ARG_OUTPUT_DIRECTORY}/${ARG_FILE_NAME}.dll)
    set(kind /dll)
  else()
    set(out ${ARG_OUTPUT_DIRECTORY}/${ARG_FILE_NAME}.exe)
    set(kind /subsystem:console)
  endif()
  set(def)
  if(ARG_DEF)
    get_filename_component(ARG_DEF ${ARG_DEF} ABSOLUTE)
    set(def /def:${ARG_DEF})
  endif()
  if(ARG_ENTRY)
    set(entry /entry:${ARG_ENTRY})
  else()
    set(entry /noentry)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUTPUT_DIRECTORY}
    COMMAND ${VEL_LLD_LINK} /nologo /machine:x64 /nodefaultlib ${kind} ${entry} ${def}
            /implib:${objdir}/${ARG_NAME}.lib ${objects} ${libs} /out:${out}
    DEPENDS ${objects} ${libs} ${ARG_DEF}
    COMMENT "Linking MSVC-ABI ${ARG_NAME}" VERBATIM)
  add_custom_target(${ARG_NAME} ALL DEPENDS ${out})
  set(${ARG_NAME}_OUTPUT ${out} PARENT_SCOPE)
endfunction()
