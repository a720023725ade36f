# The build machine's tools in a cross build: the translator, the LE writer
# and the test build's two generators run while the build runs, so they are
# programs for the build machine, not for the target.  They come from a
# native build of this project:
#
#   -DRECOMP_HOST_TOOLS=<native build folder>
#     uses the tools of that build (a whole Linux build serves, as does a
#     tools-only one); the cross build checks that they are there.
#   RECOMP_HOST_TOOLS empty (the default)
#     a native stage of this build makes them, in <build>/host-tools, with
#     the build machine's compilers, before anything that needs them; every
#     build brings it up to date first.
#
# Either way they are imported executables of the usual names (translate,
# le_writer, elf_translate, fixture_layout), so the rules that run them read
# the same in both builds.
#
# RECOMP_HOST_TOOLS_ONLY, in a native build, makes only these tools.

include_guard(GLOBAL)

# Each tool: its target name and its place below a build folder.
set(recomp_host_tool_paths
    translate tools/translate/translate
    le_writer tools/le_writer/le_writer
    elf_translate tests/translate/elf_translate
    fixture_layout tests/loader/game_start/fixture_layout)

function(recomp_import_host_tools)
  set(RECOMP_HOST_TOOLS "" CACHE PATH
      "A native build of this project whose translator and other build tools this cross build runs (empty: a native stage of this build makes them)")
  set(stage "")
  if(RECOMP_HOST_TOOLS)
    get_filename_component(folder "${RECOMP_HOST_TOOLS}" ABSOLUTE)
  else()
    set(folder ${CMAKE_BINARY_DIR}/host-tools)
    set(stage recomp_host_tools)
  endif()

  # For the tests that build this project again from outside.
  set(RECOMP_HOST_TOOLS_DIR ${folder} CACHE INTERNAL "the folder of the build machine's tools")

  set(paths ${recomp_host_tool_paths})
  set(files)
  set(targets)
  while(paths)
    list(POP_FRONT paths name relative)
    set(file ${folder}/${relative})
    if(RECOMP_HOST_TOOLS AND NOT EXISTS ${file})
      message(FATAL_ERROR "RECOMP_HOST_TOOLS is ${RECOMP_HOST_TOOLS}, which has no ${relative}: build "
                          "the targets translate, le_writer, elf_translate and fixture_layout there first")
    endif()
    add_executable(${name} IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${file})
    list(APPEND files ${file})
    list(APPEND targets ${name})
  endwhile()

  if(stage)
    include(ExternalProject)
    # The build machine's own compilers and libraries: the cross build's
    # toolchain, search roots and pkg-config folder stay out of it.
    set(launcher)
    if(CMAKE_CXX_COMPILER_LAUNCHER)
      list(APPEND launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
                           -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER})
    endif()
    ExternalProject_Add(${stage}
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${folder}
      CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_LIBDIR --unset=PKG_CONFIG_PATH
                        --unset=CC --unset=CXX ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${folder}
                        -G ${CMAKE_GENERATOR} -DRECOMP_HOST_TOOLS_ONLY=ON -DCMAKE_BUILD_TYPE=Release ${launcher}
      BUILD_COMMAND ${CMAKE_COMMAND} --build ${folder} --target ${targets}
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      BUILD_BYPRODUCTS ${files}
      USES_TERMINAL_BUILD ON)
    foreach(name ${targets})
      add_dependencies(${name} ${stage})
    endforeach()
  endif()
endfunction()

# The test build's two generators, where this build makes its own tools: the
# translator's driver for the ELF test programs, and the reader of the
# start-up fixtures' layout.  Their folders are those the paths above name.
function(recomp_add_test_generators)
  set(tests ${PROJECT_SOURCE_DIR}/tests)
  add_executable(elf_translate ${tests}/translate/elf_translate.cpp)
  target_link_libraries(elf_translate PRIVATE translate_core recomp_runtime)
  add_executable(fixture_layout ${tests}/loader/game_start/fixture_layout.cpp)
  target_link_libraries(fixture_layout PRIVATE recomp_runtime)
  foreach(name elf_translate fixture_layout)
    list(FIND recomp_host_tool_paths ${name} at)
    math(EXPR at "${at} + 1")
    list(GET recomp_host_tool_paths ${at} relative)
    get_filename_component(folder ${CMAKE_BINARY_DIR}/${relative} DIRECTORY)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${folder})
  endforeach()
endfunction()
