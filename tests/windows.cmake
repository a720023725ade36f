# The Windows build's tests, cross-built with mingw-w64 and run under Wine.
#
# tests/support/wine-run.in becomes <build>/wine-run, the build's emulator
# (CMAKE_CROSSCOMPILING_EMULATOR): ctest and gtest's test discovery run the
# test programs through it.  The check scripts start this build's runners
# as programs of the build machine, so each runner they are given is a
# small script that hands it to wine-run (recomp_runner_command).
#
# Tests that exist only for Linux carry the label linux-only (see the
# README); the Windows run leaves them out with -LE linux-only.

if(NOT CMAKE_CROSSCOMPILING)
  return()
endif()

# The GoogleTest programs whose tests run in one start of the program, as
# one test (or in parts, RECOMP_WINDOWS_PROGRAM_PARTS_<program>), rather
# than one start of Wine each: those of what is the same on every system
# (the processor and the translator, file formats, sound, pictures, the
# views' layouts), where the Windows run repeats what the Linux run shows
# test by test.  Each of the others' tests starts the program under Wine by
# itself: the system's own services (files, folders, the registry file,
# timers, starts and crashes, loading libraries), the launcher, and every
# program that opens windows.
set(RECOMP_WINDOWS_WHOLE_PROGRAMS
  audio_test capture_test controller_test cpu_test cue_test ddraw_test dinput_test dos_test gl_test glide_gate_test
  glide_guest_test glide_gl_tables_test glide_raster_test glide_test host_dialog_box_test host_mod_test
  host_user32_test le_loader_test midi_stream_test miles_game_test miles_test pc_test pe_loader_test
  picture_program_test pool_test ports_test present_test script_test sha256_test translate_control_test
  translate_programs_test translate_segments_test translate_sequences_test vga_test views_test window_events_test
  xmidi_test)
# About a thousand cases, minutes in one run.
set(RECOMP_WINDOWS_PROGRAM_PARTS_translate_sequences_test 6)

find_program(RECOMP_WINE wine)
if(NOT RECOMP_WINE)
  message(WARNING "wine wasn't found: the Windows tests build but can't run (tools/install-packages --tests)")
endif()

# The folders of the DLLs the programs need, as Wine names them (Z: is /):
# where SDL3.dll lies (build-windows-deps puts every library and the
# compiler's own DLLs there), and the compiler's own folders.
find_file(RECOMP_TEST_SDL3_DLL SDL3.dll PATH_SUFFIXES bin)
if(NOT RECOMP_TEST_SDL3_DLL)
  message(FATAL_ERROR "SDL3.dll wasn't found below CMAKE_PREFIX_PATH (${CMAKE_PREFIX_PATH}): the Windows tests "
                      "need the libraries that tools/build-windows-deps makes")
endif()
get_filename_component(dll_folder ${RECOMP_TEST_SDL3_DLL} DIRECTORY)
set(dll_folders ${dll_folder})
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE found
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${found}" AND EXISTS "${found}")
    get_filename_component(folder ${found} DIRECTORY)
    get_filename_component(folder ${folder} REALPATH)
    list(APPEND dll_folders ${folder})
  endif()
endforeach()
list(REMOVE_DUPLICATES dll_folders)
set(windows_folders)
foreach(folder ${dll_folders})
  string(REPLACE "/" "\\" windows_folder "Z:${folder}")
  list(APPEND windows_folders "${windows_folder}")
endforeach()
string(JOIN ";" RECOMP_WINE_DLL_PATH ${windows_folders})

set(RECOMP_WINE_PREFIXES ${CMAKE_BINARY_DIR}/wine-prefixes)
configure_file(${CMAKE_CURRENT_LIST_DIR}/support/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# The prefixes are made once, before any test program is run by the build
# (gtest's discovery) or by ctest.
add_custom_target(recomp_wine_prefixes ALL COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --prepare
                  COMMENT "Preparing the Wine prefixes of the tests" VERBATIM)

# The install folder runs by itself (cmake/WindowsInstall.cmake).
add_test(NAME windows_install
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/support/windows_install_test.sh ${CMAKE_BINARY_DIR}
                 ${RECOMP_WINE_PREFIXES}/headless $<BOOL:${RECOMP_WINDOWS_DEBUG_INFO}>)
set_tests_properties(windows_install PROPERTIES TIMEOUT 120)

# wine-run leaves no prefix behind when it can't copy the prepared one.
add_test(NAME wine_run_failed_copy
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/support/wine_run_test.sh ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(wine_run_failed_copy PROPERTIES TIMEOUT 60)

# The build's listing of a test program's tests under Wine waits out a slow
# Wine (its step is read from Ninja's commands).
if(CMAKE_GENERATOR MATCHES "Ninja")
  add_test(NAME gtest_listing_waits_for_a_slow_wine
           COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/support/discovery_test.sh ${CMAKE_BINARY_DIR} tests/sys/sys_test.exe)
  set_tests_properties(gtest_listing_waits_for_a_slow_wine PROPERTIES TIMEOUT 600)
endif()
