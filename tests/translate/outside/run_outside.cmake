# Configures and builds the outside project against this source tree, runs
# its programs headless and checks what the runtime reports; or, with
# PART=misuse, checks that calls of add_guest_program with arguments it
# doesn't take stop the configure with a message:
#   cmake -DSOURCE=<this tree> -DWORK=<folder> [-DPART=misuse] [cross build's arguments] -P run_outside.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${code}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/../../support/cross_build_options.cmake)

# Started without a folder, a program finds its file beside itself.
function(run_program program)
  run(${CMAKE_COMMAND} -E chdir ${WORK} ${CMAKE_COMMAND} -E env RECOMP_HEADLESS=1 ${cross_run}
      ${WORK}/${program}${cross_suffix})
  message("${program}:\n${out}")
  if(NOT out MATCHES "1 modules loaded, [0-9]+ functions, [0-9]+ imports for the runtime\n")
    message(FATAL_ERROR "${program}: the program wasn't loaded")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_result program esp eax what)
  if(NOT out MATCHES "the game's entry point returned, to 0x0, with esp ${esp} and eax ${eax}\n")
    message(FATAL_ERROR "${program}: ${what}")
  endif()
endfunction()

if(PART STREQUAL "misuse")
  # Each misuse, with the start of the message it must stop with.
  set(misuses
    "bare-load-base|add_guest_program\\(misused\\): unknown arguments:[ \n]+0x2000000"
    "unknown-keyword|add_guest_program\\(misused\\): unknown arguments:[ \n]+BASE[ \n]+0x2000000"
    "missing-value|add_guest_program\\(misused\\): no value after LOAD_BASE")
  foreach(misuse ${misuses})
    string(REPLACE "|" ";" misuse "${misuse}")
    list(GET misuse 0 name)
    list(GET misuse 1 expected)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/tests/translate/outside -B ${WORK} -G Ninja
                            -DRECOMP_SOURCE=${SOURCE} -DCMAKE_BUILD_TYPE=Release -DOUTSIDE_MISUSE=${name}
                            ${cross_options}
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(code EQUAL 0)
      message(FATAL_ERROR "${name}: the configure didn't stop")
    endif()
    if(NOT err MATCHES "${expected}")
      message(FATAL_ERROR "${name}: the configure stopped without the message '${expected}':\n${err}")
    endif()
    message("${name}: the configure stopped as it should")
  endforeach()
  return()
endif()

run(${CMAKE_COMMAND} -S ${SOURCE}/tests/translate/outside -B ${WORK} -G Ninja -DRECOMP_SOURCE=${SOURCE}
    -DCMAKE_BUILD_TYPE=Release ${cross_options})
run(${CMAKE_COMMAND} --build ${WORK} --target answer_run answer_le_run midi_run --parallel 4)

run_program(answer_run)
expect_result(answer_run "0x[0-9a-f]+" 0x297afc1d "the translated PE program didn't compute its checksum")
run_program(answer_le_run)
# Its stack lies in the image, which moved to its load base.
expect_result(answer_le_run "0x2[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]" 0x297afc1d
              "the translated LE program didn't compute its checksum at its load base")
run_program(midi_run)
expect_result(midi_run "0x[0-9a-f]+" 0x0 "the MIDI stream didn't open and close")
if(out MATCHES "the MIDI sound bank can't be read|the MIDI synthesizer can't start")
  message(FATAL_ERROR "midi_run: the synthesizer didn't start over the built-in bank")
endif()
