# cmake -DSCRIPT=cmake/PomelTestSuitesAdd.cmake -DFAKE=fakegtest.sh -DWORK=dir -P suites_test.cmake
# Checks the tests written from a GoogleTest listing: one per suite, long
# suites in parts, disabled cases left out, list values and costs kept, and a
# listing that fails or lists nothing giving a failing test.
include(${SCRIPT})

function(expect_line file regex)
  file(STRINGS "${file}" _hits REGEX "${regex}")
  if(NOT _hits)
    file(READ "${file}" _all)
    message(FATAL_ERROR "no line matches '${regex}' in ${file}:\n${_all}")
  endif()
endfunction()

function(expect_no_line file regex)
  file(STRINGS "${file}" _hits REGEX "${regex}")
  if(_hits)
    message(FATAL_ERROR "unexpected '${_hits}' in ${file}")
  endif()
endfunction()

file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/costs.txt" "# seconds\np.Big/2 50\n")
set(_pomel_suite_properties " [==[ENVIRONMENT]==] [==[A=1;B=2]==]")

foreach(listing ok fail none)
  set(ENV{FAKE_LISTING} ${listing})
  pomel_write_suite_tests(EXECUTABLE "${FAKE}" OUTPUT "${WORK}/${listing}.cmake"
                          WORKING_DIRECTORY "${WORK}" PREFIX p. CASES_PER_TEST 2
                          COSTS "${WORK}/costs.txt")
endforeach()

set(ok "${WORK}/ok.cmake")
expect_line(${ok} "add_test\\(\\[==\\[p\\.Alpha\\]==\\] .*--gtest_filter=Alpha\\.\\*\\]==\\]\\)")
expect_line(${ok} "add_test\\(\\[==\\[p\\.Prefix/Param\\]==\\] .*--gtest_filter=Prefix/Param\\.\\*\\]==\\]\\)")
expect_line(${ok} "add_test\\(\\[==\\[p\\.Big\\]==\\] .*--gtest_filter=Big\\.A:Big\\.B\\]==\\]\\)")
expect_line(${ok} "add_test\\(\\[==\\[p\\.Big/2\\]==\\] .*--gtest_filter=Big\\.C:Big\\.E\\]==\\]\\)")
expect_line(${ok} "p\\.Big/2\\]==\\] PROPERTIES .* COST 50 ")
expect_line(${ok} "p\\.Alpha\\]==\\] PROPERTIES .*\\[==\\[A=1;B=2\\]==\\]")
expect_no_line(${ok} "DISABLED_")
expect_no_line(${ok} "p\\.Alpha\\]==\\] PROPERTIES .* COST ")
expect_line("${WORK}/fail.cmake" "^# LISTING_FAILED")
expect_line("${WORK}/fail.cmake" "add_test\\(\\[==\\[p\\.LISTING_FAILED\\]==\\]")
expect_line("${WORK}/none.cmake" "add_test\\(\\[==\\[p\\.NO_TESTS\\]==\\]")
