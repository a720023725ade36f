# Generated modules: a guest program translated ahead of time into C++ at
# build time, compiled into a static library that exposes the module's
# RoutineTable and the SHA-256 of the file it came from; and runnable
# programs made of the runtime, one module and a descriptor for its file.
# Both work from a project that add_subdirectory()s this one.
#
#   add_guest_module(NAME FILE LOAD_BASE [NAMESPACE ns] [ENTRIES file] [SHARDS n]
#                    [PART_SIZE bytes] [WITHOUT optimisation...])
#
# NAME names the library target and the generated files; the header is
# "<NAME>.h" and declares <ns>::routine_table and <ns>::file_sha256 (the
# namespace defaults to NAME).  FILE is a 32-bit LE (DOS/4GW) or PE program,
# translated for the load base LOAD_BASE.  ENTRIES names a text file of extra
# entry addresses, one hexadecimal address a line.  SHARDS is the number of
# routine source files (default: from the file's size, or 1 for a file the
# build itself makes, whose size configure can't know; the translator fills
# them by generated size).  PART_SIZE is the most generated C++ one
# function may hold before a routine is split by its labels into several
# (default: the translator's).  WITHOUT turns optimisations of the translator
# off by name (translate --help lists them).
#
#   add_guest_program(NAME FILE [LOAD_BASE base] [TITLE text] [ENTRIES file] [SHARDS n]
#                     [WITHOUT optimisation...])
#
# builds the program NAME: the runtime with FILE translated for LOAD_BASE
# (default 0x1000000), the built-in General MIDI bank, and a GameDescriptor
# whose one edition is that file, with the SHA-256 that CMake computes of it.
# FILE may also name a target of add_le_program or add_pe_program.  The
# file is copied into the folder "NAME files" beside the program, where the
# runtime finds it when it is started without a folder: a folder's name has
# a space, which no program's can have, so the copy never lands on a program
# (demo.exe made from demo.exe, or hello.exe from HELLO.EXE on a disk that
# ignores case).  On Windows the DLLs the program needs are put beside it.
# TITLE (default NAME) is the name the runtime gives the program in its
# messages; ENTRIES, SHARDS and WITHOUT are handed to add_guest_module.
#
#   install_guest_program(NAME [DESTINATION dir])
#
# makes `cmake --install` put the program NAME of add_guest_program into
# DESTINATION below the install prefix (default: the prefix itself) with
# its folder of files and, on Windows, the DLLs it needs: a folder that runs
# by itself.

include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/GuestPrograms.cmake)
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsInstall.cmake)
endif()

# Optimisations turned off in every module this build translates, on top of
# each module's own WITHOUT: a build with one of them off runs the whole
# differential suite without it.
set(RECOMP_TRANSLATE_WITHOUT "" CACHE STRING "translator optimisations to turn off in every module")

# The library around a module's generated sources.  Generated code is always
# compiled at -O2 without floating-point contraction: jumps between routines
# must become sibling calls, and x87 results must not change with the build
# type.  Without the vectoriser: it finds nothing to do in guest code but
# packs the flag bytes that a block stores side by side into vector
# registers, which costs more instructions than it saves (a quarter more on
# call-heavy code).  Without RTL global common subexpression elimination:
# its cost grows faster than a function's size, and generated functions are
# large; without it a shard of huge routine parts compiles in about a
# quarter less time, while the translated corpus programs run as fast (and
# execute slightly fewer instructions).  Without GCC's partial redundancy
# elimination and code hoisting on trees: they keep values of the label
# blocks live across the blocks of a loop, which the register allocator
# pays for with copies on the loop's edges; without them the translated
# corpus programs execute 2% to 6% fewer instructions in as much time.
# With debug information (on Windows only with RECOMP_WINDOWS_DEBUG_INFO),
# only line tables: full debug information nearly doubles the compile time
# of a shard, and profiles and debuggers need only the lines.
#
# The shards (and the precompiled header they use) count the host's
# callee-saved registers but the frame pointer and those generated code
# keeps for itself (below) as clobbered by calls, which leaves RSI, RDI and
# XMM6 to XMM15 on Windows and none on Linux: a routine then saves none of
# them in its prologue, which was a dozen instructions of every guest
# call, and a caller keeps what it needs across
# a call on its own stack (generated code keeps little: the guest registers
# are loaded again from the context after a call).  Host code, which
# expects those registers kept, enters routines only through the module's
# table and continuations, whose functions (in the table's file, built
# without these options) save them: RECOMP_HELD_CLOBBERS lists them (and
# memory, so that the statement stays after the call) for its asm
# statement.  Nothing but generated code may call a shard's functions, and
# a shard must define nothing that host code may share (an inline
# function's out-of-line copy): the test
# generated_modules_define_only_their_own checks that.
#
# R15, RBX and R12 to R14 are left out: generated code keeps the guest
# memory's base and the guest's EBX, EBP, ESI and EDI there (global
# register variables of each module's routines header), where host code
# keeps them for it across calls; the table's functions set them and give
# host code its own values back (tools/translate, memory-register and
# pinned-registers).
function(recomp_host_saved_registers out)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(${out} "" PARENT_SCOPE)  # -fcall-used-* is GCC's
  elseif(WIN32)
    set(${out} rsi rdi xmm6 xmm7 xmm8 xmm9 xmm10 xmm11 xmm12 xmm13 xmm14 xmm15 PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The translator options that the compiler of the generated code decides:
# the memory and pinned registers are GCC global register variables on
# x86-64.
function(recomp_translate_compiler_options out)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} --without memory-register --without pinned-registers PARENT_SCOPE)
  endif()
endfunction()

function(recomp_guest_module_options name)
  target_link_libraries(${name} PUBLIC recomp_runtime)
  if(WIN32 AND NOT RECOMP_WINDOWS_DEBUG_INFO)
    set(line_tables "")
  else()
    set(line_tables $<$<CONFIG:RelWithDebInfo>:-g1>)
  endif()
  set(gcc_only)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(gcc_only -fno-tree-pre -fno-code-hoisting)
  endif()
  target_compile_options(${name} PRIVATE -O2 -ffp-contract=off -fno-strict-aliasing -fno-tree-vectorize -fno-gcse
                         ${gcc_only} ${line_tables} -w)
endfunction()

# The runtime's headers that every generated file includes take a compiler
# longer to read (about 1.3 s) than a small shard takes to compile, so they
# are precompiled once for the build and every module's files use that.
# The compiler cache takes such files only when told that they define no
# macros of their own after the header and read no time of day
# (pch_defines,time_macros): generated files do neither.  The header itself
# is compiled without the cache: its command includes the header whose
# precompiled form it writes, so the cache would key it on the old form
# and hand that back after a header it includes has changed.
function(recomp_guest_module_pch name)
  if(NOT TARGET recomp_guest_modules_pch)
    set(source ${PROJECT_BINARY_DIR}/recomp_guest_modules_pch.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// The precompiled header of the generated modules.\n")
    endif()
    add_library(recomp_guest_modules_pch STATIC ${source})
    recomp_guest_module_options(recomp_guest_modules_pch)
    recomp_shard_abi(call_used)
    target_compile_options(recomp_guest_modules_pch PRIVATE ${call_used})
    target_precompile_headers(recomp_guest_modules_pch PRIVATE <cmath> <cstring> <limits> [["cpu/cpu.h"]])
    set_property(TARGET recomp_guest_modules_pch PROPERTY CXX_COMPILER_LAUNCHER "")
    set(launcher)
    if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
      set(launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
    endif()
    set_property(GLOBAL PROPERTY RECOMP_GUEST_MODULES_LAUNCHER "${launcher}")
  endif()
  target_precompile_headers(${name} REUSE_FROM recomp_guest_modules_pch)
  get_property(launcher GLOBAL PROPERTY RECOMP_GUEST_MODULES_LAUNCHER)
  if(launcher)
    set_property(TARGET ${name} PROPERTY CXX_COMPILER_LAUNCHER ${launcher})
  endif()
endfunction()

# The options of a shard: the saved registers clobbered by calls.
function(recomp_shard_abi out)
  recomp_host_saved_registers(registers)
  set(options)
  foreach(register ${registers})
    list(APPEND options -fcall-used-${register})
  endforeach()
  set(${out} ${options} PARENT_SCOPE)
endfunction()

# The library of a module's generated sources, whose functions lie in the
# namespace `namespace`.
function(recomp_guest_module_library name namespace out_dir)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${out_dir})
  recomp_guest_module_options(${name})
  recomp_guest_module_pch(${name})
  recomp_shard_abi(call_used)
  recomp_host_saved_registers(registers)
  set(clobbers)
  foreach(register ${registers} memory)
    list(APPEND clobbers "\"${register}\"")
  endforeach()
  list(JOIN clobbers "," clobbers)
  foreach(source ${ARGN})
    if(source MATCHES "_table\\.cpp$")
      # Built as host code is, without the precompiled header (made with
      # the shards' options).
      set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON
                                  COMPILE_DEFINITIONS "RECOMP_HELD_CLOBBERS=${clobbers}")
    else()
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "${call_used}")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY RECOMP_GUEST_MODULE_LIBRARIES ${name} ${namespace})
endfunction()

# The generated file names of a module with `shards` routine files.
function(recomp_guest_module_outputs out name out_dir shards)
  set(files ${out_dir}/${name}_table.cpp)
  math(EXPR last "${shards} - 1")
  foreach(k RANGE ${last})
    list(APPEND files ${out_dir}/${name}_part${k}.cpp)
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The translator fills the shards by generated size, about 60 bytes of C++
# for each byte of the program: one shard for each 24 KiB of the file
# keeps a shard near 1.5 MB, which one compiler process builds in well
# under a minute and 1 GB.  A file inside the build tree is made by the
# build: at configure time it may not exist yet or be left from an earlier
# build, so its size would make the build's outputs depend on what was built
# before.  Such programs are our own small test programs and get one shard;
# larger ones say their SHARDS.  A file outside the build that doesn't exist
# gets 16.
function(recomp_default_shards out file)
  set(shards 16)
  file(RELATIVE_PATH inside_build ${CMAKE_BINARY_DIR} ${file})
  if(NOT inside_build MATCHES "^\\.\\./")
    set(shards 1)
  elseif(EXISTS ${file})
    file(SIZE ${file} size)
    math(EXPR shards "${size} / 24576 + 1")
    if(shards GREATER 64)
      set(shards 64)
    endif()
  endif()
  set(${out} ${shards} PARENT_SCOPE)
endfunction()

function(add_guest_module name file load_base)
  set(one_value NAMESPACE ENTRIES SHARDS PART_SIZE)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "${one_value}" "WITHOUT")
  _recomp_check_arguments("add_guest_module(${name})" arg "${one_value}" "NAME FILE LOAD_BASE [NAMESPACE ns] \
[ENTRIES file] [SHARDS n] [PART_SIZE bytes] [WITHOUT optimisation...]")
  get_filename_component(file ${file} ABSOLUTE)
  if(NOT arg_NAMESPACE)
    set(arg_NAMESPACE ${name})
  endif()
  if(NOT arg_SHARDS)
    recomp_default_shards(arg_SHARDS ${file})
  endif()
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
  recomp_guest_module_outputs(outputs ${name} ${out_dir} ${arg_SHARDS})
  set(command $<TARGET_FILE:translate> --input ${file} --load-base ${load_base} --name ${name}
      --namespace ${arg_NAMESPACE} --out ${out_dir} --shards ${arg_SHARDS})
  if(DEFINED arg_PART_SIZE)
    list(APPEND command --part-size ${arg_PART_SIZE})
  endif()
  foreach(optimisation ${arg_WITHOUT} ${RECOMP_TRANSLATE_WITHOUT})
    list(APPEND command --without ${optimisation})
  endforeach()
  recomp_translate_compiler_options(compiler_options)
  list(APPEND command ${compiler_options})
  set(depends translate ${file})
  if(arg_ENTRIES)
    get_filename_component(entries ${arg_ENTRIES} ABSOLUTE)
    list(APPEND command --entries ${entries})
    list(APPEND depends ${entries})
  endif()
  add_custom_command(OUTPUT ${outputs} ${out_dir}/${name}.h ${out_dir}/${name}_routines.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${command}
    DEPENDS ${depends}
    COMMENT "Translating ${file}"
    VERBATIM)
  recomp_guest_module_library(${name} ${arg_NAMESPACE} ${out_dir} ${outputs})
endfunction()

function(add_guest_program name file)
  set(one_value LOAD_BASE TITLE ENTRIES SHARDS)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "${one_value}" "WITHOUT")
  _recomp_check_arguments("add_guest_program(${name})" arg "${one_value}" "NAME FILE [LOAD_BASE base] \
[TITLE text] [ENTRIES file] [SHARDS n] [WITHOUT optimisation...]")
  set(program_target)
  if(TARGET ${file})
    get_target_property(built ${file} GUEST_PROGRAM_FILE)
    if(NOT built)
      message(FATAL_ERROR "add_guest_program(${name}): target ${file} has no GUEST_PROGRAM_FILE")
    endif()
    set(program_target ${file})
    set(file ${built})
  endif()
  get_filename_component(file ${file} ABSOLUTE)
  get_filename_component(key ${file} NAME)
  if(NOT key MATCHES "^[A-Za-z0-9_.-]+$")
    message(FATAL_ERROR "add_guest_program(${name}): the file name ${key} may hold only letters, digits, '_', '.' and '-'")
  endif()
  if(NOT arg_LOAD_BASE)
    set(arg_LOAD_BASE 0x1000000)
  endif()
  if(NOT arg_TITLE)
    set(arg_TITLE ${name})
  endif()

  set(module ${name}_module)
  set(module_args NAMESPACE ${module})
  if(arg_ENTRIES)
    list(APPEND module_args ENTRIES ${arg_ENTRIES})
  endif()
  if(arg_SHARDS)
    list(APPEND module_args SHARDS ${arg_SHARDS})
  endif()
  if(arg_WITHOUT)
    list(APPEND module_args WITHOUT ${arg_WITHOUT})
  endif()
  add_guest_module(${module} ${file} ${arg_LOAD_BASE} ${module_args})
  if(program_target)
    add_dependencies(${module} ${program_target})
  endif()

  set(folder "${name} files")
  set(descriptor ${CMAKE_CURRENT_BINARY_DIR}/${name}_descriptor.cpp)
  add_custom_command(OUTPUT ${descriptor}
    COMMAND ${CMAKE_COMMAND} -DFILE=${file} -DOUT=${descriptor} -DKEY=${key} -DTITLE=${arg_TITLE}
            -DMODULE=${module} -DLOAD_BASE=${arg_LOAD_BASE} -DFOLDER=${folder}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/GuestDescriptor.cmake
    DEPENDS ${file} ${program_target} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/GuestDescriptor.cmake
    COMMENT "Describing ${key} for ${name}"
    VERBATIM)
  add_executable(${name} ${descriptor})
  # A program may play MIDI music (winmm's streams): it carries the bank.
  target_link_libraries(${name} PRIVATE ${module} recomp_runtime recomp_sound_bank)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${name}>/${folder}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} "$<TARGET_FILE_DIR:${name}>/${folder}/${key}"
    VERBATIM)
  if(WIN32)
    recomp_windows_dlls_beside(${name})
  endif()
  set_target_properties(${name} PROPERTIES RECOMP_GUEST_FILE ${file} RECOMP_GUEST_FOLDER "${folder}")
endfunction()

function(install_guest_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESTINATION" "")
  _recomp_check_arguments("install_guest_program(${name})" arg "DESTINATION" "NAME [DESTINATION dir]")
  if(NOT TARGET ${name})
    message(FATAL_ERROR "install_guest_program(${name}): there is no program ${name}")
  endif()
  get_target_property(file ${name} RECOMP_GUEST_FILE)
  get_target_property(folder ${name} RECOMP_GUEST_FOLDER)
  if(NOT file)
    message(FATAL_ERROR "install_guest_program(${name}): ${name} isn't a program of add_guest_program")
  endif()
  set(destination .)
  if(DEFINED arg_DESTINATION)
    set(destination ${arg_DESTINATION})
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${destination})
  install(FILES ${file} DESTINATION "${destination}/${folder}")
  if(WIN32)
    recomp_install_windows_dlls(${name} ${destination})
  endif()
endfunction()
