# The start-up program (start.c), for the test of its start and for
# bench/guest, whichever the build has: start_area, the LE made runnable by
# add_guest_program, and start_area_native, the same code as a static i386
# Linux program, whose NATIVE_PROGRAM property holds its path.
include_guard(GLOBAL)

set(start_dir ${CMAKE_CURRENT_LIST_DIR})
set(start_support ${start_dir}/../corpus/support)
add_le_program(start_area_le SOURCES ${start_dir}/start.c ${start_support}/dos.c)
add_guest_program(start_area start_area_le)
set(start_native ${CMAKE_CURRENT_BINARY_DIR}/start_native)
add_custom_command(OUTPUT ${start_native}
  COMMAND ${RECOMP_I686_GCC} ${RECOMP_LE_C_FLAGS} -static -no-pie -o ${start_native} ${start_dir}/start.c
          ${start_support}/linux.c
  DEPENDS ${start_dir}/start.c ${start_support}/linux.c ${start_support}/platform.h
  COMMENT "Linking the native start-up program" VERBATIM)
add_custom_target(start_area_native ALL DEPENDS ${start_native})
set_target_properties(start_area_native PROPERTIES NATIVE_PROGRAM ${start_native})
