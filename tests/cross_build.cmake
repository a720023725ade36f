# What the tests that configure and build this project again (an outside
# project, the edition build) add in a cross build, so that the build they
# make is one for the same target, and how they run its programs:
#   recomp_cross_build_arguments(OUT): -D arguments for their scripts, which
#   read them as cross_build_options.cmake says.
function(recomp_cross_build_arguments out)
  set(arguments "")
  if(CMAKE_CROSSCOMPILING)
    string(REPLACE ";" "|" prefix_path "${CMAKE_PREFIX_PATH}")
    list(APPEND arguments -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE} -DPREFIX_PATH=${prefix_path}
                          -DHOST_TOOLS=${RECOMP_HOST_TOOLS_DIR} -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}
                          -DWINE_PREFIX=${RECOMP_WINE_PREFIXES}/headless)
  endif()
  set(${out} ${arguments} PARENT_SCOPE)
endfunction()
