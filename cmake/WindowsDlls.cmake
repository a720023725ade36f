# The DLLs a Windows program needs (cmake/WindowsInstall.cmake): those it
# loads by name and every DLL that they and the program import, found in
# the libraries' folders, without the system's own.  Given:
#   PROGRAM   the program
#   LOADED    the DLLs it loads by name ("|"-separated)
#   FOLDERS   the folders the DLLs are looked for in ("|"-separated)
#   OBJDUMP   the objdump that reads the imports on another system than
#             Windows (empty on Windows)
#   STRIP     the strip that takes the DLLs' debug information out (empty:
#             they are taken as they are)
# Run as a script (cmake -P) it puts them into DESTINATION, beside the
# program after its build; included by the install's code it gives
# recomp_install_program_dlls, which installs them below the prefix.

# The DLLs' paths, in `out`; the imports that aren't the libraries' (taken
# as the system's) in `out_system`.
function(_recomp_program_dlls out out_system)
  string(REPLACE "|" ";" loaded "${LOADED}")
  string(REPLACE "|" ";" folders "${FOLDERS}")
  if(OBJDUMP)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${OBJDUMP}")
  endif()
  file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES "${PROGRAM}"
    LIBRARIES ${loaded}
    DIRECTORIES ${folders}
    RESOLVED_DEPENDENCIES_VAR resolved
    UNRESOLVED_DEPENDENCIES_VAR unresolved
    CONFLICTING_DEPENDENCIES_PREFIX conflicting
    PRE_EXCLUDE_REGEXES "^[Aa][Pp][Ii]-[Mm][Ss]-" "^[Ee][Xx][Tt]-[Mm][Ss]-"
    POST_EXCLUDE_REGEXES "[/\\\\][Ss][Yy][Ss][Tt][Ee][Mm]32[/\\\\]")
  # The program's own folder is searched first, and holds the copies made
  # after an earlier build: a DLL found there and in a libraries' folder is
  # the latter's.
  get_filename_component(own "${PROGRAM}" DIRECTORY)
  get_filename_component(own "${own}" REALPATH)
  foreach(name ${conflicting_FILENAMES})
    set(found "")
    foreach(candidate ${conflicting_${name}})
      get_filename_component(folder "${candidate}" DIRECTORY)
      get_filename_component(folder "${folder}" REALPATH)
      if(NOT folder STREQUAL own)
        set(found "${candidate}")
        break()
      endif()
    endforeach()
    if(found)
      list(APPEND resolved "${found}")
    endif()
  endforeach()
  set(dlls ${loaded} ${resolved})
  list(REMOVE_DUPLICATES dlls)
  set(${out} ${dlls} PARENT_SCOPE)
  set(${out_system} ${unresolved} PARENT_SCOPE)
endfunction()

# Takes the debug information out of the DLL in place, when STRIP says so,
# with the symbols, as the programs' link does (-s): a DLL's exports are in
# its export table.
function(_recomp_strip_dll dll)
  if(NOT STRIP)
    return()
  endif()
  execute_process(COMMAND "${STRIP}" --strip-all "${dll}" RESULT_VARIABLE code ERROR_VARIABLE error)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${STRIP} couldn't take the debug information out of ${dll}: ${error}")
  endif()
endfunction()

function(recomp_install_program_dlls destination)
  _recomp_program_dlls(dlls system)
  file(INSTALL ${dlls} DESTINATION "${CMAKE_INSTALL_PREFIX}/${destination}")
  foreach(dll ${dlls})
    get_filename_component(name "${dll}" NAME)
    _recomp_strip_dll("$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${destination}/${name}")
  endforeach()
  # What isn't in the libraries' folders is the system's own (KERNEL32.dll,
  # opengl32.dll and the like), which every Windows has.
  list(JOIN system " " system)
  message(STATUS "Taken as the system's: ${system}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  _recomp_program_dlls(dlls system)
  foreach(dll ${dlls})
    get_filename_component(name "${dll}" NAME)
    set(copy "${DESTINATION}/${name}")
    # A copy made after its source changed last is up to date.
    if(EXISTS "${copy}" AND NOT "${dll}" IS_NEWER_THAN "${copy}")
      continue()
    endif()
    # Made under a name of its own and renamed into place: programs built
    # side by side in one folder may copy the same DLL at once.
    string(RANDOM LENGTH 8 part)
    set(part "${copy}.${part}")
    file(COPY_FILE "${dll}" "${part}")
    _recomp_strip_dll("${part}")
    file(RENAME "${part}" "${copy}")
  endforeach()
endif()
