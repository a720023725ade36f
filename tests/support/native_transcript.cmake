# cmake -DPROGRAM=<native program> -DOUTPUT=<file> [-DARGS=<a;b>] -P native_transcript.cmake
#
# Runs a native test program on the build machine's processor and keeps what
# it prints: the oracles' transcripts, which the tests read rather than start
# the program themselves, so that a build for another system (Windows, run
# under Wine) compares against the same real processor.  A program that
# fails leaves no transcript and fails the build.
execute_process(COMMAND ${PROGRAM} ${ARGS} OUTPUT_FILE ${OUTPUT}.part RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "${PROGRAM} failed (${status}): no transcript")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
