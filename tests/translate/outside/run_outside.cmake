# Configures and builds the outside project against this source tree, runs
# its program headless and checks what the runtime reports:
#   cmake -DSOURCE=<this tree> -DWORK=<folder> [cross build's arguments] -P run_outside.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${code}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/../../support/cross_build_options.cmake)
run(${CMAKE_COMMAND} -S ${SOURCE}/tests/translate/outside -B ${WORK} -G Ninja -DRECOMP_SOURCE=${SOURCE}
    -DCMAKE_BUILD_TYPE=Release ${cross_options})
run(${CMAKE_COMMAND} --build ${WORK} --target answer_run --parallel 4)
# Started without a folder, the program finds its file beside itself.
run(${CMAKE_COMMAND} -E chdir ${WORK} ${CMAKE_COMMAND} -E env RECOMP_HEADLESS=1 ${cross_run}
    ${WORK}/answer_run${cross_suffix})
message("${out}")
if(NOT out MATCHES "1 modules loaded, [0-9]+ functions, 0 imports for the runtime\n")
  message(FATAL_ERROR "the program wasn't loaded")
endif()
if(NOT out MATCHES "the game's entry point returned, to 0x0, with esp 0x[0-9a-f]+ and eax 0x297afc1d\n")
  message(FATAL_ERROR "the translated program didn't compute its checksum")
endif()
