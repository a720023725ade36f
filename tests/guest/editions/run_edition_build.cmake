# cmake -DSOURCE=<this tree> -DWORK=<folder> -DFAKE=<fake SK.EXE> [cross build's arguments] -P run_edition_build.cmake
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT what STREQUAL "any" AND NOT code EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${code}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()
function(expect text pattern why)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${why}; the output was:\n${text}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/empty ${WORK}/game/Skyrend/Root)
file(COPY_FILE ${FAKE} ${WORK}/game/Skyrend/Root/sk.exe)
set(build ${WORK}/build)
include(${CMAKE_CURRENT_LIST_DIR}/../../support/cross_build_options.cmake)
set(options -DRECOMP_BUILD_TESTS=OFF -DRECOMP_BUILD_BENCH=OFF -DRECOMP_FUZZ=OFF -DCMAKE_BUILD_TYPE=Release ${cross_options})
set(skyrend ${cross_run} ${build}/skyrend${cross_suffix})

# Without the game's files: it builds, and a run says plainly what is missing.
run(ok ${CMAKE_COMMAND} -S ${SOURCE} -B ${build} -G Ninja -DSKYREND_GAME_DIR=${WORK}/empty ${options})
expect("${out}" "holds no SK.EXE; its editions get no translated code" "the configure step didn't say what it found")
run(ok ${CMAKE_COMMAND} --build ${build} --target skyrend --parallel 4)
expect("${out}" "sk_1_1 \\(English CD 1\\.1\\.0\\): the game folder has no SK.EXE; the module holds no translated code"
       "the build didn't say what it made")
run(any ${CMAKE_COMMAND} -E env RECOMP_HEADLESS=1 ${skyrend} --renderer=software ${WORK}/game)
# The file is the English CD's by its code, as the build will tell below.
expect("${err}" "this build has no translated code for English CD 1\\.1\\.0 \\(SK\\.EXE\\)\\.\n\nTo run it, configure the build with -DSKYREND_GAME_DIR="
       "the run didn't say that the build has no code for the file's edition")

# With the folder: the file is found, told, translated, digested and run.
run(ok ${CMAKE_COMMAND} -S ${SOURCE} -B ${build} -DSKYREND_GAME_DIR=${WORK}/game)
expect("${out}" "SK.EXE found at [^\n]*/game/Skyrend/Root/sk.exe" "the configure step didn't find the file")
run(ok ${CMAKE_COMMAND} --build ${build} --target skyrend --parallel 4)
expect("${out}" "27 of sk_1_1's 27 Miles entries are reached[^\n]*: it is the edition sk_1_1 \\(English CD 1\\.1\\.0\\)"
       "the build didn't tell the edition")
expect("${out}" "sk \\(version 1\\.22 \\(patched\\)\\): [^\n]*sk.exe is the edition sk_1_1; the module holds no translated code"
       "the other editions of the name got code")
file(SHA256 ${FAKE} digest)
file(READ ${build}/programs/sk_1_1/generated/sk_1_1_table.cpp table)
expect("${table}" "file_sha256\\[\\] = \"${digest}\"" "the module doesn't hold the file's digest")
expect("${table}" "0x04099300u, (return_zero|MILES_REPLACEMENTS\\[10\\]\\.routine)" "the module lacks a replacement row")
file(READ ${build}/programs/sk/generated/sk_table.cpp other)
expect("${other}" "file_sha256\\[\\] = \"\"" "another edition's module took the file")
run(any ${CMAKE_COMMAND} -E env RECOMP_HEADLESS=1 ${skyrend} --renderer=software ${WORK}/game)
expect("${out}" "1 modules loaded, [0-9]+ functions" "the translated edition wasn't loaded:\n${err}")
# The stand-in ends through DOS with its exit code.
expect("${out}" "the game exited with code 7\n" "the translated edition didn't run to its end:\n${err}")
message("${out}${err}")
