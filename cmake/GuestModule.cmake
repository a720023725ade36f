# Generated modules: a guest program translated ahead of time into C++ at
# build time, compiled into a static library that exposes the module's
# RoutineTable and the SHA-256 of the file it came from.
#
#   add_guest_module(NAME FILE LOAD_BASE [NAMESPACE ns] [ENTRIES file] [SHARDS n])
#
# NAME names the library target and the generated files; the header is
# "<NAME>.h" and declares <ns>::routine_table and <ns>::file_sha256 (the
# namespace defaults to NAME).  FILE is a 32-bit LE (DOS/4GW) or PE program,
# translated for the load base LOAD_BASE.  ENTRIES names a text file of extra
# entry addresses, one hexadecimal address a line.  SHARDS is the number of
# routine source files (default: from the file's size, a few hundred
# routines each).

set(RECOMP_GUEST_MODULE_DIR ${CMAKE_CURRENT_LIST_DIR})

# The library around a module's generated sources.  Generated code is always
# compiled at -O2 without floating-point contraction: jumps between routines
# must become sibling calls, and x87 results must not change with the build
# type.
function(recomp_guest_module_library name out_dir)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${out_dir})
  target_link_libraries(${name} PUBLIC recomp_runtime)
  target_compile_options(${name} PRIVATE -O2 -ffp-contract=off -fno-strict-aliasing -w)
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

function(recomp_default_shards out file)
  set(shards 1)
  if(EXISTS ${file})
    file(SIZE ${file} size)
    math(EXPR shards "${size} / 65536 + 1")
    if(shards GREATER 64)
      set(shards 64)
    endif()
  endif()
  set(${out} ${shards} PARENT_SCOPE)
endfunction()

function(add_guest_module name file load_base)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "NAMESPACE;ENTRIES;SHARDS" "")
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
  recomp_guest_module_library(${name} ${out_dir} ${outputs})
endfunction()
