# The DLLs a Windows program of this project needs, put beside it: after
# each build of a program add_guest_program makes (so that it runs from the
# build folder as it is), and by `cmake --install` for skyrend.exe and for
# the programs install_guest_program names, whose install folder then runs
# by itself with nothing else installed.  SDL3 and FluidSynth are loaded by
# name when they are first needed (sys/sdl, sys/library), so they are named
# here; the DLLs that they and the program link come from their import
# tables (cmake/WindowsDlls.cmake).  The DLLs are found where the libraries'
# packages put them (the bin folder below CMAKE_PREFIX_PATH, as
# tools/build-windows-deps and MSYS2 do) and in the compiler's own folders;
# the system's own DLLs stay out.  They are copied without their debug
# information (as the programs are built) unless RECOMP_WINDOWS_DEBUG_INFO
# asks for it.

include_guard(GLOBAL)

# The DLLs loaded by name, the folders the DLLs are looked for in, the
# objdump that reads their imports on another system than Windows, and the
# strip that takes their debug information out (empty: it stays), each
# "|"-separated, in the variables named.
function(_recomp_windows_dll_inputs out_loaded out_folders out_objdump out_strip)
  set(loaded)
  set(folders)
  foreach(dll SDL3.dll libfluidsynth-3.dll)
    string(MAKE_C_IDENTIFIER "RECOMP_DLL_${dll}" var)
    find_file(${var} ${dll} PATH_SUFFIXES bin)
    if(NOT ${var})
      message(FATAL_ERROR "${dll} wasn't found below CMAKE_PREFIX_PATH (${CMAKE_PREFIX_PATH}): the programs "
                          "load it by name, and the build and the install put it beside them")
    endif()
    list(APPEND loaded ${${var}})
    get_filename_component(folder ${${var}} DIRECTORY)
    list(APPEND folders ${folder})
  endforeach()
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE found
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${found}" AND EXISTS "${found}")
      get_filename_component(folder ${found} DIRECTORY)
      list(APPEND folders ${folder})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)

  set(objdump "")
  if(CMAKE_CROSSCOMPILING)
    if(NOT CMAKE_OBJDUMP)
      message(FATAL_ERROR "The toolchain has no objdump, which the DLLs' imports are read with")
    endif()
    set(objdump ${CMAKE_OBJDUMP})
  endif()
  set(strip "")
  if(NOT RECOMP_WINDOWS_DEBUG_INFO)
    if(NOT CMAKE_STRIP)
      message(FATAL_ERROR "The toolchain has no strip, which takes the DLLs' debug information out "
                          "(or configure with -DRECOMP_WINDOWS_DEBUG_INFO=ON to keep it)")
    endif()
    set(strip ${CMAKE_STRIP})
  endif()

  string(JOIN "|" loaded ${loaded})
  string(JOIN "|" folders ${folders})
  set(${out_loaded} "${loaded}" PARENT_SCOPE)
  set(${out_folders} "${folders}" PARENT_SCOPE)
  set(${out_objdump} "${objdump}" PARENT_SCOPE)
  set(${out_strip} "${strip}" PARENT_SCOPE)
endfunction()

# recomp_windows_dlls_beside(TARGET): after each build of the program
# TARGET, the DLLs it needs are beside it (each copied again only when its
# source is newer).
function(recomp_windows_dlls_beside target)
  _recomp_windows_dll_inputs(loaded folders objdump strip)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DDESTINATION=$<TARGET_FILE_DIR:${target}>
            -DLOADED=${loaded} -DFOLDERS=${folders} -DOBJDUMP=${objdump} -DSTRIP=${strip}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/WindowsDlls.cmake
    VERBATIM)
endfunction()

# recomp_install_windows_dlls(TARGET DESTINATION): `cmake --install` puts
# the DLLs the program TARGET needs into DESTINATION (below the prefix).
function(recomp_install_windows_dlls target destination)
  _recomp_windows_dll_inputs(loaded folders objdump strip)
  install(CODE "set(PROGRAM \"$<TARGET_FILE:${target}>\")
set(LOADED \"${loaded}\")
set(FOLDERS \"${folders}\")
set(OBJDUMP \"${objdump}\")
set(STRIP \"${strip}\")
include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/WindowsDlls.cmake\")
recomp_install_program_dlls(\"${destination}\")
")
endfunction()

# skyrend.exe's install folder: the program, its DLLs and the README.
function(recomp_install_windows_program target)
  install(TARGETS ${target} RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  recomp_install_windows_dlls(${target} .)
endfunction()
