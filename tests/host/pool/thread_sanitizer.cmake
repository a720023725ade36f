# Builds the worker pool's and the rasteriser's tests with ThreadSanitizer in
# a build folder of their own and runs them: a data race between the game
# thread and the workers, or among the workers, fails the run.
#   cmake -DSOURCE=<project> -DBINARY=<folder> -DGENERATOR=<generator> -P thread_sanitizer.cmake
foreach(var SOURCE BINARY GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "thread_sanitizer.cmake needs ${var}")
  endif()
endforeach()

set(flags "-fsanitize=thread -fno-omit-frame-pointer")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
          -DCMAKE_BUILD_TYPE=RelWithDebInfo
          "-DCMAKE_C_FLAGS=${flags}" "-DCMAKE_CXX_FLAGS=${flags}"
          "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread"
          -DRECOMP_BUILD_BENCH=OFF -DRECOMP_THREAD_SANITIZER_RUN=ON
  RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "configuring the ThreadSanitizer build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --parallel 4 --target pool_test glide_raster_test glide_test
                RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "building the ThreadSanitizer tests failed")
endif()

# The scenes and the linear frame buffer run the compositor on the pool too.
set(runs
  "tests/host/pool/pool_test"
  "tests/host/glide_raster/glide_raster_test"
  "tests/host/glide/glide_test --gtest_filter=Each/GlideScenes.*:GlideLfb.*")
foreach(run IN LISTS runs)
  separate_arguments(command UNIX_COMMAND "${run}")
  list(POP_FRONT command program)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "TSAN_OPTIONS=halt_on_error=1 exitcode=66 second_deadlock_stack=1"
                          ${BINARY}/${program} ${command}
                  RESULT_VARIABLE result)
  if(result)
    message(FATAL_ERROR "${program} failed under ThreadSanitizer (${result})")
  endif()
endforeach()
