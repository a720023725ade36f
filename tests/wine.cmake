# Wine, for the tests that compare our Windows personality with what Windows
# does: our own Windows test programs run under it as a black box.  It is a
# test-only dependency (tools/install-packages --tests).
#
# One prefix in the build tree, made by the test wine_prefix (a fixture), and
# every test that runs Wine holds the lock on it, so that no two use it at
# once.
#
#   add_wine_test(NAME name COMMAND command...)
#     a test that may run wine: it gets the prefix's environment
#     (WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES), the fixture and the lock.

set(RECOMP_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
# No debug channels, and no .NET or browser engine to offer to download.
set(RECOMP_WINE_ENVIRONMENT "WINEPREFIX=${RECOMP_WINE_PREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")

add_test(NAME wine_prefix COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/support/wine_prefix.sh)
set_tests_properties(wine_prefix PROPERTIES
  FIXTURES_SETUP wine ENVIRONMENT "${RECOMP_WINE_ENVIRONMENT}" RESOURCE_LOCK wine_prefix TIMEOUT 600
  LABELS wine)

function(add_wine_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME" "COMMAND")
  if(NOT arg_NAME OR NOT arg_COMMAND)
    message(FATAL_ERROR "add_wine_test: NAME and COMMAND are needed")
  endif()
  add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
  set_tests_properties(${arg_NAME} PROPERTIES
    FIXTURES_REQUIRED wine ENVIRONMENT "${RECOMP_WINE_ENVIRONMENT}" RESOURCE_LOCK wine_prefix LABELS wine)
endfunction()

# A prefix whose making was cut short is made anew.
add_test(NAME wine_prefix_made_anew
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/support/wine_prefix_test.sh ${CMAKE_CURRENT_LIST_DIR}/support/wine_prefix.sh)
set_tests_properties(wine_prefix_made_anew PROPERTIES
  ENVIRONMENT "WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=" TIMEOUT 600 LABELS wine)
