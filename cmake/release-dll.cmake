# What the shipped DLL carries besides its code, and how it is built so that the same sources give
# the same bytes in any folder, on any machine with the same Debian packages:
# - a version resource from VERSION and LICENSE;
# - no time stamp in the image, and no source or build folder in anything it holds;
# - full debug information, moved out after the link into Vellum-VR-<version>.dll.debug beside
#   it; the DLL keeps only that file's name and checksum (.gnu_debuglink), so a debugger finds it
#   and a debug file of another build is told apart.
enable_language(RC)

set(VEL_DESCRIPTION "Skyrim VR menus and scripts: VR controller input, overlay keyboard, Lua settings, form fields")
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE VEL_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\([cC]\\) [0-9-]+ " "" VEL_AUTHORS "${VEL_COPYRIGHT}")
# PROJECT_VERSION_PATCH is empty for a two-part version.
if(PROJECT_VERSION_PATCH STREQUAL "")
  set(VEL_VERSION_PATCH 0)
else()
  set(VEL_VERSION_PATCH ${PROJECT_VERSION_PATCH})
endif()

# Debug information without the folders the sources and the build happen to lie in: file names
# start with /vellum-vr/ (the sources) or /vellum-vr/build/ (generated ones). The build folder's map
# comes last, so it wins when the build folder lies inside the sources.
function(vel_reproducible_objects target)
  target_compile_options(${target} PRIVATE -g -ffile-prefix-map=${PROJECT_SOURCE_DIR}=/vellum-vr
                         -ffile-prefix-map=${PROJECT_BINARY_DIR}=/vellum-vr/build)
endfunction()

function(vel_release_dll target)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  vel_reproducible_objects(${target})
  target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)

  set(debug_file ${target}-${PROJECT_VERSION}.dll.debug)
  # objcopy stamps the images it writes with the time unless SOURCE_DATE_EPOCH sets one; zero is
  # what the linker leaves.
  set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE_NAME:${target}> ${debug_file}
    COMMAND ${objcopy} --strip-all --add-gnu-debuglink=${debug_file} $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Moving the debug information of ${target} into ${debug_file}" VERBATIM)
endfunction()
