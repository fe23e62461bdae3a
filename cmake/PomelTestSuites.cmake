# pomel_test_suites(target [TEST_PREFIX prefix] [PROPERTIES name value ...])
#
# Registers one CTest test per GoogleTest suite of an executable, rather than
# one per case: each test runs the executable once with a filter for its
# suite's cases. Starting a test executable is most of what a trivial case
# costs (under the sanitizers about half a second of processor time), so a
# suite's cases share one process; the suites still spread over `ctest -j`.
# A suite of more than POMEL_TEST_SUITE_CASES cases is cut into parts of that
# many, named "Suite/2", "Suite/3"..., so that no one test holds a long chain.
#
# The cases are listed when CTest starts (as gtest_discover_tests' PRE_TEST
# mode does) and listed again only after the executable changes. To run one
# case, run the executable with --gtest_filter. tests/test-costs.txt gives
# the long tests' seconds so that a fresh build directory starts them first.
set(POMEL_TEST_SUITE_CASES 40 CACHE STRING
    "Most GoogleTest cases one CTest test runs in one process")
set(_POMEL_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/PomelTestSuitesAdd.cmake)

function(pomel_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 PS "" "TEST_PREFIX" "PROPERTIES")
  set(_base "${CMAKE_CURRENT_BINARY_DIR}/${target}${PS_TEST_PREFIX}")
  set(_include "${_base}_suites_include.cmake")
  set(_tests "${_base}_suites.cmake")
  # Bracket arguments keep the property values' semicolons (lists such as
  # ENVIRONMENT) through the generated scripts as written.
  set(_props "")
  foreach(_p IN LISTS PS_PROPERTIES)
    string(APPEND _props " [==[${_p}]==]")
  endforeach()
  set(_exe "$<TARGET_FILE:${target}>")
  file(GENERATE OUTPUT "${_include}" CONTENT
"if(EXISTS [==[${_exe}]==])
  set(_pomel_listing_failed \"\")
  if(EXISTS [==[${_tests}]==])
    file(STRINGS [==[${_tests}]==] _pomel_listing_failed REGEX \"^# LISTING_FAILED\")
  endif()
  if(NOT EXISTS [==[${_tests}]==] OR _pomel_listing_failed OR
     [==[${_exe}]==] IS_NEWER_THAN [==[${_tests}]==] OR
     [==[${_POMEL_TEST_SUITES_SCRIPT}]==] IS_NEWER_THAN [==[${_tests}]==] OR
     [==[${PROJECT_SOURCE_DIR}/tests/test-costs.txt]==] IS_NEWER_THAN [==[${_tests}]==])
    include([==[${_POMEL_TEST_SUITES_SCRIPT}]==])
    set(_pomel_suite_properties [===[${_props}]===])
    pomel_write_suite_tests(
      EXECUTABLE [==[${_exe}]==]
      OUTPUT [==[${_tests}]==]
      WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
      PREFIX [==[${PS_TEST_PREFIX}]==]
      CASES_PER_TEST ${POMEL_TEST_SUITE_CASES}
      COSTS [==[${PROJECT_SOURCE_DIR}/tests/test-costs.txt]==])
  endif()
  include([==[${_tests}]==])
else()
  add_test([==[${target}${PS_TEST_PREFIX}_NOT_BUILT]==] [==[${target}${PS_TEST_PREFIX}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
endfunction()
