# Read by the scripts that configure and build this project again: with the
# arguments tests/cross_build.cmake gives in a cross build (TOOLCHAIN,
# PREFIX_PATH, HOST_TOOLS, EMULATOR, WINE_PREFIX), cross_options holds what
# their own configure steps add and cross_run what runs a program they built
# (program names then end in cross_suffix); cross_bare_run runs one as a
# user's system would, with no path to the build's DLLs and no display.
# Otherwise all are empty.
set(cross_options "")
set(cross_run "")
set(cross_bare_run "")
set(cross_suffix "")
if(TOOLCHAIN)
  string(REPLACE "|" ";" prefix_path "${PREFIX_PATH}")
  set(cross_options -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} "-DCMAKE_PREFIX_PATH=${prefix_path}"
                    -DRECOMP_HOST_TOOLS=${HOST_TOOLS})
  set(cross_run ${EMULATOR})
  set(cross_bare_run ${CMAKE_COMMAND} -E env --unset=WINEPATH --unset=DISPLAY WINEPREFIX=${WINE_PREFIX}
                     WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= wine)
  set(cross_suffix .exe)
endif()
