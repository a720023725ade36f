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

# Runs the program as a user's system does: from a folder of its own, with
# no path to the build's libraries (on Windows no WINEPATH: its DLLs must be
# beside it) and the environment given.
function(run_bare program)
  set(folder ${WORK}/bare-run)
  file(REMOVE_RECURSE ${folder})
  file(MAKE_DIRECTORY ${folder})
  run(${CMAKE_COMMAND} -E chdir ${folder} ${CMAKE_COMMAND} -E env RECOMP_HEADLESS=1 ${ARGN} ${cross_bare_run}
      ${program})
  message("${program}, run by itself:\n${out}")
  set(out "${out}" PARENT_SCOPE)
endfunction()

# The program is the build machine's own kind (an x86-64 ELF program, or an
# x86-64 PE one in a cross build), not the 32-bit file it was made from.
function(expect_host_program program)
  file(READ ${program} header LIMIT 4096 HEX)
  string(SUBSTRING "${header}" 0 8 magic)
  if(cross_suffix)
    if(NOT magic MATCHES "^4d5a")
      message(FATAL_ERROR "${program} isn't a Windows program")
    endif()
    # The PE header's offset (e_lfanew, little-endian at 0x3C), then its machine.
    string(SUBSTRING "${header}" 120 8 offset)
    string(REGEX REPLACE "^(..)(..)(..)(..)$" "\\4\\3\\2\\1" offset "${offset}")
    math(EXPR at "0x${offset} * 2")
    string(SUBSTRING "${header}" ${at} 12 signature)
    if(NOT signature STREQUAL "504500006486")
      message(FATAL_ERROR "${program} isn't an x86-64 Windows program (PE header ${signature})")
    endif()
  elseif(NOT header MATCHES "^7f454c4602")
    message(FATAL_ERROR "${program} isn't a 64-bit ELF program (it starts ${magic})")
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
run(${CMAKE_COMMAND} --build ${WORK} --target answer_run answer_le_run midi_run natural upper --parallel 4)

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

# A program named as its file is the program built, and it runs: the file
# lies in its folder of files, not over it.
foreach(program natural upper)
  expect_host_program(${WORK}/${program}${cross_suffix})
  run_program(${program})
  expect_result(${program} "0x[0-9a-f]+" 0x297afc1d "the program named as its file didn't run its translation")
endforeach()
# In its build folder it has what it needs beside it.
run_bare(${WORK}/natural${cross_suffix})
expect_result(natural "0x[0-9a-f]+" 0x297afc1d "the built program didn't run by itself")

# Installed, it runs from there by itself, with its file and (on Windows)
# the DLLs it needs, which have no debug information.
set(installed ${WORK}/installed)
file(REMOVE_RECURSE ${installed})
run(${CMAKE_COMMAND} --install ${WORK} --prefix ${installed})
set(wanted "natural${cross_suffix}" "natural files/natural${cross_suffix}" "music/midi_run${cross_suffix}"
           "music/midi_run files/midi.exe")
if(cross_suffix)
  list(APPEND wanted SDL3.dll libfluidsynth-3.dll libstdc++-6.dll music/SDL3.dll music/libfluidsynth-3.dll)
endif()
foreach(file ${wanted})
  if(NOT EXISTS "${installed}/${file}")
    file(GLOB_RECURSE present RELATIVE ${installed} ${installed}/*)
    message(FATAL_ERROR "the install has no ${file}: ${present}")
  endif()
endforeach()
run_bare(${installed}/natural${cross_suffix})
expect_result(natural "0x[0-9a-f]+" 0x297afc1d "the installed program didn't run by itself")

# A FluidSynth that can't be loaded (on Windows its DLL gone from the
# folder, on Linux a file of its name that isn't a library found first) is
# named in one line, and the program goes on without music.
set(silent ${WORK}/no-fluidsynth)
file(REMOVE_RECURSE ${silent})
file(COPY ${installed}/music/ DESTINATION ${silent})
set(environment)
if(cross_suffix)
  file(REMOVE ${silent}/libfluidsynth-3.dll)
  set(library "libfluidsynth-3\\.dll")
else()
  file(WRITE ${silent}/lib/libfluidsynth.so.3 "not a library")
  set(environment LD_LIBRARY_PATH=${silent}/lib)
  set(library "${silent}/lib/libfluidsynth\\.so\\.3")
endif()
run_bare(${silent}/midi_run${cross_suffix} ${environment})
if(NOT out MATCHES "\nthe MIDI synthesizer can't start: FluidSynth can't be loaded \\(${library}: [^\n]+\\)\n")
  message(FATAL_ERROR "midi_run without FluidSynth didn't say so in one line naming its library")
endif()
expect_result(midi_run "0x[0-9a-f]+" 0x0 "midi_run without FluidSynth didn't go on")
