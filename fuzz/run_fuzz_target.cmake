# Runs one fuzz target briefly: a fixed number of runs from a fixed seed over
# a fresh copy of its seed corpus, capped in time.  A finding fails the test
# and leaves the input that caused it in the work folder.
#   -DFUZZER=<binary> -DWORK=<folder> -DSEEDS=<files or folders, | separated>
#   -DRUNS=<count> -DMAX_SECONDS=<seconds> -DINPUT_SECONDS=<seconds> -DRSS_LIMIT_MB=<megabytes>
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus" "${WORK}/seeds")
string(REPLACE "|" ";" seeds "${SEEDS}")
foreach(seed ${seeds})
  if(IS_DIRECTORY "${seed}")
    file(COPY "${seed}/" DESTINATION "${WORK}/seeds")
  elseif(EXISTS "${seed}")
    file(COPY "${seed}" DESTINATION "${WORK}/seeds")
  else()
    message(FATAL_ERROR "seed ${seed} doesn't exist (build the project first)")
  endif()
endforeach()
execute_process(
  COMMAND "${FUZZER}" -seed=1 -runs=${RUNS} -max_total_time=${MAX_SECONDS} -timeout=${INPUT_SECONDS} -rss_limit_mb=${RSS_LIMIT_MB}
          -print_final_stats=1 -artifact_prefix=${WORK}/ "${WORK}/corpus" "${WORK}/seeds"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} found a problem (exit ${result}); the input that caused it is in ${WORK}")
endif()
