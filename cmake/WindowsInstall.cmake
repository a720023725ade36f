# What `cmake --install` puts in the install folder on Windows: skyrend.exe,
# every DLL it needs and the README, in one folder, so that the program runs
# from there with nothing else installed.  SDL3 and FluidSynth are loaded by
# name when they are first needed (sys/sdl, sys/library), so they are named
# here beside the program; the DLLs that they and the program link come from
# their import tables.  The DLLs are found where the libraries' packages put
# them (the bin folder below CMAKE_PREFIX_PATH, as build-windows-deps and
# MSYS2 do) and in the compiler's own folders; the system's own DLLs stay
# out.

include_guard(GLOBAL)

function(recomp_install_windows_program target)
  set(loaded)
  set(folders)
  foreach(dll SDL3.dll libfluidsynth-3.dll)
    string(MAKE_C_IDENTIFIER "RECOMP_DLL_${dll}" var)
    find_file(${var} ${dll} PATH_SUFFIXES bin)
    if(NOT ${var})
      message(FATAL_ERROR "${dll} wasn't found below CMAKE_PREFIX_PATH (${CMAKE_PREFIX_PATH}): the program "
                          "loads it by name, and the install puts it beside the program")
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

  # On another system than Windows the import tables are read with the
  # toolchain's objdump.
  set(tool "")
  if(CMAKE_CROSSCOMPILING)
    if(NOT CMAKE_OBJDUMP)
      message(FATAL_ERROR "The toolchain has no objdump, which the install reads the DLLs' imports with")
    endif()
    set(tool "set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND \"${CMAKE_OBJDUMP}\")
")
  endif()

  install(TARGETS ${target} RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  install(FILES ${loaded} DESTINATION .)
  install(CODE "${tool}
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES \"$<TARGET_FILE:${target}>\"
  LIBRARIES ${loaded}
  DIRECTORIES ${folders}
  RESOLVED_DEPENDENCIES_VAR resolved
  UNRESOLVED_DEPENDENCIES_VAR unresolved
  PRE_EXCLUDE_REGEXES \"^[Aa][Pp][Ii]-[Mm][Ss]-\" \"^[Ee][Xx][Tt]-[Mm][Ss]-\"
  POST_EXCLUDE_REGEXES \"[/\\\\\\\\][Ss][Yy][Ss][Tt][Ee][Mm]32[/\\\\\\\\]\")
file(INSTALL \${resolved} DESTINATION \"\${CMAKE_INSTALL_PREFIX}\")
# What isn't in the libraries' folders is the system's own (KERNEL32.dll,
# opengl32.dll and the like), which every Windows has.
list(JOIN unresolved \" \" unresolved)
message(STATUS \"Taken as the system's: \${unresolved}\")
")
endfunction()
