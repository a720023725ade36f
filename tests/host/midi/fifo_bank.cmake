# Configures this source tree with a FIFO nobody writes as its SoundFont bank
# and builds the bank's object: the build ends (the FIFO isn't assembled in,
# so nothing waits for its other end), and the configure step says why the
# program has no bank.
#   cmake -DSOURCE=<this tree> -DWORK=<folder> -P fifo_bank.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND mkfifo ${WORK}/bank.sf3 RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "mkfifo failed: ${code}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -G Ninja -DRECOMP_SOUND_BANK=${WORK}/bank.sf3
                TIMEOUT 1200 RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "the configure step failed (${code}):\n${out}\n${err}")
endif()
# Warnings are wrapped at blanks.
string(REGEX REPLACE "[ \n]+" " " said "${err}")
if(NOT said MATCHES "The SoundFont bank '[^']*bank.sf3' isn't a regular file")
  message(FATAL_ERROR "the configure step didn't say why there is no bank:\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build --target recomp_sound_bank TIMEOUT 120
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "building the bank failed or waited (${code}):\n${out}\n${err}")
endif()
file(READ ${WORK}/build/runtime/src/host/midi/sound_bank.c source)
if(NOT source MATCHES "no built-in sound bank")
  message(FATAL_ERROR "the FIFO was built in:\n${source}")
endif()
file(REMOVE_RECURSE ${WORK})
