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
