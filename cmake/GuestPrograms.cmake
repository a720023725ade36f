# Guest programs built from source at build time: DOS/4GW-style LE programs
# (nasm and freestanding i386 C, linked as ELF, written out by le_writer) and
# PE32 programs and DLLs (mingw-w64, no C library, importing DLLs directly).
#
#   add_le_program(NAME SOURCES <.asm/.c/.a files...> [ENTRY symbol] [LINK_ORIGIN addr]
#                  [STACK_SIZE bytes | STACK_SYMBOL symbol] [C_FLAGS flags...])
#     builds ${CMAKE_CURRENT_BINARY_DIR}/NAME.le.  LINK_ORIGIN (default
#     0x1000000) is where the code is linked; ENTRY defaults to _start.  The
#     stack is an object of STACK_SIZE bytes (default 0x10000) that le_writer
#     adds, or starts at the program's own STACK_SYMBOL.
#
#   add_pe_program(NAME SOURCES <.c/.asm/.rc/.def files...> [DLL] [LIBS kernel32 user32 ...]
#                  [BASE addr] [NO_RELOCATIONS] [C_FLAGS flags...])
#     builds ${CMAKE_CURRENT_BINARY_DIR}/NAME.exe (NAME.dll with DLL).  The
#     entry point is mainCRTStartup (DllMainCRTStartup@12 for a DLL).  A .rc
#     file among the SOURCES is compiled by windres into the program's
#     resources; a .def file lists a DLL's exports; a LIBS entry is a mingw
#     import library name, an import library file, or a .def file from which
#     an import library is made (for imports by ordinal).  With BASE, the
#     target's GUEST_LOAD_BASE property holds it.  NO_RELOCATIONS links a
#     program without a relocation section, fixed at its base, as Windows
#     programs linked at 0x400000 often are.
#
#   add_guest_library(NAME le|pe SOURCES <.c/.asm files...> [C_FLAGS flags...])
#     builds the static library ${CMAKE_CURRENT_BINARY_DIR}/libNAME.a for LE
#     or PE programs, to be named among their SOURCES (LE) or LIBS (PE); its
#     target's GUEST_LIBRARY_FILE property holds the path.
#
# C_FLAGS are added to the compiler's flags for the C sources.  Both program
# functions define a target NAME to depend on; its GUEST_PROGRAM_FILE
# property holds the path of the built file.

include_guard(GLOBAL)

set_property(GLOBAL PROPERTY RECOMP_GUEST_PROGRAMS_DIR "${CMAKE_CURRENT_LIST_DIR}")

find_program(RECOMP_NASM nasm)
find_program(RECOMP_I686_GCC i686-linux-gnu-gcc)
find_program(RECOMP_I686_LD i686-linux-gnu-ld)
find_program(RECOMP_MINGW_GCC i686-w64-mingw32-gcc)
find_program(RECOMP_MINGW_DLLTOOL i686-w64-mingw32-dlltool)
find_program(RECOMP_MINGW_WINDRES i686-w64-mingw32-windres)
find_program(RECOMP_I686_AR i686-linux-gnu-ar)
find_program(RECOMP_MINGW_AR i686-w64-mingw32-ar)

set(RECOMP_LE_C_FLAGS -m32 -ffreestanding -fno-pic -fno-stack-protector -mfpmath=387 -O2 -nostdlib
    -fno-asynchronous-unwind-tables)
set(RECOMP_PE_C_FLAGS -O2 -fno-asynchronous-unwind-tables)
# The functions take the flags from here, not from the caller's scope: a
# project that add_subdirectory()s this one calls them where neither
# variable is set.
set_property(GLOBAL PROPERTY RECOMP_LE_C_FLAGS ${RECOMP_LE_C_FLAGS})
set_property(GLOBAL PROPERTY RECOMP_PE_C_FLAGS ${RECOMP_PE_C_FLAGS})

# Stops the configure when a function of these files was given an argument
# that none of its keywords takes (a bare value, a misspelt keyword) or a
# keyword of `one_value` (its keywords that take one value) without its
# value; a list keyword may be given an empty list.  `prefix` is that of
# cmake_parse_arguments, `signature` what the function takes.
macro(_recomp_check_arguments what prefix one_value signature)
  if(${prefix}_UNPARSED_ARGUMENTS)
    list(JOIN ${prefix}_UNPARSED_ARGUMENTS " " _recomp_unparsed)
    message(FATAL_ERROR "${what}: unknown arguments: ${_recomp_unparsed} (it takes ${signature})")
  endif()
  set(_recomp_missing ${${prefix}_KEYWORDS_MISSING_VALUES})
  string(REPLACE ";" "|" _recomp_one_value "${one_value}")
  list(FILTER _recomp_missing INCLUDE REGEX "^(${_recomp_one_value})$")
  if(_recomp_missing)
    list(JOIN _recomp_missing " " _recomp_missing)
    message(FATAL_ERROR "${what}: no value after ${_recomp_missing} (it takes ${signature})")
  endif()
endmacro()

function(_recomp_need_tool what)
  foreach(tool ${ARGN})
    if(NOT ${tool})
      message(FATAL_ERROR "${what} needs ${tool}, which wasn't found (see tools/packages.txt)")
    endif()
  endforeach()
endfunction()

# Compiles or assembles each source into ${dir}; sets ${out_objects} to the
# object files and ${out_link_inputs} to files handed to the linker as they
# are (.def files).  `c_flags` are added for C sources.
function(_recomp_guest_objects out_objects out_link_inputs dir kind c_flags)
  get_property(le_c_flags GLOBAL PROPERTY RECOMP_LE_C_FLAGS)
  get_property(pe_c_flags GLOBAL PROPERTY RECOMP_PE_C_FLAGS)
  set(objects)
  set(link_inputs)
  foreach(source ${ARGN})
    get_filename_component(source "${source}" ABSOLUTE)
    get_filename_component(source_dir "${source}" DIRECTORY)
    get_filename_component(ext "${source}" LAST_EXT)
    file(RELATIVE_PATH relative "${CMAKE_CURRENT_SOURCE_DIR}" "${source}")
    string(REGEX REPLACE "[/\\.:]" "_" stem "${relative}")
    set(object "${dir}/${stem}.o")
    string(TOLOWER "${ext}" ext)
    if(ext STREQUAL ".asm")
      if(kind STREQUAL "le")
        set(format elf32)
      else()
        set(format win32)
      endif()
      # nasm's -MD leaves %include'd files out of the depfile; its
      # dependencies-only pass (-M) lists them.
      add_custom_command(OUTPUT "${object}"
        COMMAND ${RECOMP_NASM} -f ${format} -I${source_dir}/ -M -MF "${object}.d" -MT "${object}" "${source}"
        COMMAND ${RECOMP_NASM} -f ${format} -I${source_dir}/ -o "${object}" "${source}"
        DEPENDS "${source}" DEPFILE "${object}.d"
        COMMENT "Assembling ${relative}" VERBATIM)
    elseif(ext STREQUAL ".c" AND kind STREQUAL "le")
      add_custom_command(OUTPUT "${object}"
        COMMAND ${RECOMP_I686_GCC} ${le_c_flags} ${c_flags} -MD -MF "${object}.d" -c -o "${object}" "${source}"
        DEPENDS "${source}" DEPFILE "${object}.d"
        COMMENT "Compiling ${relative} for the guest" VERBATIM)
    elseif(ext STREQUAL ".c")
      add_custom_command(OUTPUT "${object}"
        COMMAND ${RECOMP_MINGW_GCC} ${pe_c_flags} ${c_flags} -MD -MF "${object}.d" -c -o "${object}" "${source}"
        DEPENDS "${source}" DEPFILE "${object}.d"
        COMMENT "Compiling ${relative} for the guest" VERBATIM)
    elseif(ext STREQUAL ".rc" AND kind STREQUAL "pe")
      _recomp_need_tool("${relative}" RECOMP_MINGW_WINDRES)
      # windres runs the C preprocessor, which writes the depfile.
      add_custom_command(OUTPUT "${object}"
        COMMAND ${RECOMP_MINGW_WINDRES} -I${source_dir} --preprocessor-arg=-MD
                --preprocessor-arg=-MF --preprocessor-arg=${object}.d
                --preprocessor-arg=-MT --preprocessor-arg=${object} -i "${source}" -o "${object}"
        DEPENDS "${source}" DEPFILE "${object}.d"
        COMMENT "Compiling the resources ${relative}" VERBATIM)
    elseif(ext STREQUAL ".def" AND kind STREQUAL "pe")
      list(APPEND link_inputs "${source}")
      continue()
    elseif(ext STREQUAL ".a")
      # A static library such as libgcc, searched by the linker.
      list(APPEND link_inputs "${source}")
      continue()
    else()
      message(FATAL_ERROR "guest program source ${source}: only .asm and .c files are built (and .rc and .def files for PE, static libraries for LE)")
    endif()
    list(APPEND objects "${object}")
  endforeach()
  set(${out_objects} ${objects} PARENT_SCOPE)
  set(${out_link_inputs} ${link_inputs} PARENT_SCOPE)
endfunction()

function(add_le_program name)
  set(one_value ENTRY LINK_ORIGIN STACK_SIZE STACK_SYMBOL)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "${one_value}" "SOURCES;C_FLAGS")
  _recomp_check_arguments("add_le_program(${name})" arg "${one_value}" "NAME SOURCES <files...> [ENTRY symbol] \
[LINK_ORIGIN addr] [STACK_SIZE bytes | STACK_SYMBOL symbol] [C_FLAGS flags...]")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "add_le_program(${name}): no SOURCES")
  endif()
  if(arg_STACK_SIZE AND arg_STACK_SYMBOL)
    message(FATAL_ERROR "add_le_program(${name}): STACK_SIZE and STACK_SYMBOL exclude each other")
  endif()
  _recomp_need_tool("add_le_program" RECOMP_NASM RECOMP_I686_GCC RECOMP_I686_LD)
  get_property(cmake_dir GLOBAL PROPERTY RECOMP_GUEST_PROGRAMS_DIR)

  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${name}.dir")
  file(MAKE_DIRECTORY "${dir}")
  _recomp_guest_objects(objects libraries "${dir}" le "${arg_C_FLAGS}" ${arg_SOURCES})

  set(origin 0x1000000)
  if(arg_LINK_ORIGIN)
    set(origin ${arg_LINK_ORIGIN})
  endif()
  set(entry)
  if(arg_ENTRY)
    set(entry -e ${arg_ENTRY})
  endif()
  set(stack)
  if(arg_STACK_SIZE)
    set(stack --stack-size ${arg_STACK_SIZE})
  elseif(arg_STACK_SYMBOL)
    set(stack --stack-symbol ${arg_STACK_SYMBOL})
  endif()

  set(elf "${dir}/${name}.elf")
  set(le "${CMAKE_CURRENT_BINARY_DIR}/${name}.le")
  add_custom_command(OUTPUT "${elf}"
    COMMAND ${RECOMP_I686_LD} -m elf_i386 --emit-relocs -z noexecstack -T "${cmake_dir}/le_program.ld"
            -Ttext=${origin} ${entry} -o "${elf}" ${objects} --start-group ${libraries} --end-group
    DEPENDS ${objects} ${libraries} "${cmake_dir}/le_program.ld"
    COMMENT "Linking guest program ${name}" VERBATIM)
  add_custom_command(OUTPUT "${le}"
    COMMAND le_writer "${elf}" -o "${le}" ${stack}
    DEPENDS "${elf}" le_writer
    COMMENT "Writing ${name}.le" VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${le}")
  set_target_properties(${name} PROPERTIES GUEST_PROGRAM_FILE "${le}")
endfunction()

function(add_pe_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "DLL;NO_RELOCATIONS" "BASE" "SOURCES;LIBS;C_FLAGS")
  _recomp_check_arguments("add_pe_program(${name})" arg BASE
    "NAME SOURCES <files...> [DLL] [LIBS libraries...] [BASE addr] [NO_RELOCATIONS] [C_FLAGS flags...]")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "add_pe_program(${name}): no SOURCES")
  endif()
  _recomp_need_tool("add_pe_program" RECOMP_MINGW_GCC)

  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${name}.dir")
  file(MAKE_DIRECTORY "${dir}")
  _recomp_guest_objects(objects link_inputs "${dir}" pe "${arg_C_FLAGS}" ${arg_SOURCES})

  set(libs)
  set(lib_files)
  foreach(lib ${arg_LIBS})
    if(lib MATCHES "\\.def$")
      _recomp_need_tool("add_pe_program(... LIBS ${lib})" RECOMP_MINGW_DLLTOOL)
      get_filename_component(lib "${lib}" ABSOLUTE)
      get_filename_component(lib_name "${lib}" NAME_WE)
      set(import_lib "${dir}/lib${lib_name}_imports.a")
      add_custom_command(OUTPUT "${import_lib}"
        COMMAND ${RECOMP_MINGW_DLLTOOL} -k -d "${lib}" -l "${import_lib}"
        DEPENDS "${lib}" COMMENT "Making the import library of ${lib_name}.def" VERBATIM)
      list(APPEND libs "${import_lib}")
      list(APPEND lib_files "${import_lib}")
    elseif(lib MATCHES "[/\\\\]|\\.a$")
      list(APPEND libs "${lib}")
      list(APPEND lib_files "${lib}")
    else()
      list(APPEND libs -l${lib})
    endif()
  endforeach()

  set(kind)
  set(suffix .exe)
  if(arg_DLL)
    set(kind -shared)
    set(suffix .dll)
  endif()
  set(base)
  if(arg_BASE)
    set(base -Wl,--image-base=${arg_BASE})
  endif()
  if(arg_NO_RELOCATIONS)
    list(APPEND base -Wl,--disable-reloc-section -Wl,--disable-dynamicbase)
  endif()

  set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}${suffix}")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${RECOMP_MINGW_GCC} -nostdlib ${kind} -Wl,--no-insert-timestamp ${base} -o "${out}"
            ${objects} ${link_inputs} ${libs}
    DEPENDS ${objects} ${link_inputs} ${lib_files}
    COMMENT "Linking guest program ${name}${suffix}" VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${out}")
  set_target_properties(${name} PROPERTIES GUEST_PROGRAM_FILE "${out}")
  if(arg_BASE)
    set_target_properties(${name} PROPERTIES GUEST_LOAD_BASE ${arg_BASE})
  endif()
endfunction()

function(add_guest_library name kind)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;C_FLAGS")
  _recomp_check_arguments("add_guest_library(${name})" arg "" "NAME le|pe SOURCES <files...> [C_FLAGS flags...]")
  if(kind STREQUAL "le")
    _recomp_need_tool("add_guest_library" RECOMP_I686_GCC RECOMP_I686_AR)
    set(ar ${RECOMP_I686_AR})
  elseif(kind STREQUAL "pe")
    _recomp_need_tool("add_guest_library" RECOMP_MINGW_GCC RECOMP_MINGW_AR)
    set(ar ${RECOMP_MINGW_AR})
  else()
    message(FATAL_ERROR "add_guest_library(${name}): the kind is le or pe, not ${kind}")
  endif()
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${name}.dir")
  file(MAKE_DIRECTORY "${dir}")
  _recomp_guest_objects(objects unused "${dir}" ${kind} "${arg_C_FLAGS}" ${arg_SOURCES})
  set(library "${CMAKE_CURRENT_BINARY_DIR}/lib${name}.a")
  add_custom_command(OUTPUT "${library}"
    COMMAND ${CMAKE_COMMAND} -E rm -f "${library}"
    COMMAND ${ar} qcs "${library}" ${objects}
    DEPENDS ${objects}
    COMMENT "Archiving guest library ${name}" VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${library}")
  set_target_properties(${name} PROPERTIES GUEST_LIBRARY_FILE "${library}")
endfunction()
