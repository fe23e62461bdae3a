# Run by CTest (see PomelTestSuites.cmake): lists an executable's GoogleTest
# cases and writes one add_test per suite, or per part of a long suite.

function(_pomel_suite_test_name out prefix suite part)
  if(part EQUAL 1)
    set(${out} "${prefix}${suite}" PARENT_SCOPE)
  else()
    set(${out} "${prefix}${suite}/${part}" PARENT_SCOPE)
  endif()
endfunction()

function(pomel_write_suite_tests)
  # The tests' further properties come as written in the caller's
  # _pomel_suite_properties, so that list values stay whole.
  cmake_parse_arguments(W "" "EXECUTABLE;OUTPUT;WORKING_DIRECTORY;PREFIX;CASES_PER_TEST;COSTS" "" ${ARGN})
  execute_process(
    COMMAND "${W_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${W_WORKING_DIRECTORY}"
    TIMEOUT 300
    OUTPUT_VARIABLE _listing
    ERROR_VARIABLE _errors
    RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    # A test that fails (its command does not exist), rather than a run that
    # silently leaves the executable's cases out; the next run lists again.
    file(WRITE "${W_OUTPUT}"
      "# LISTING_FAILED\n"
      "add_test([==[${W_PREFIX}LISTING_FAILED]==] [==[${W_EXECUTABLE}-could-not-be-listed]==])\n")
    message(WARNING "Listing the tests of ${W_EXECUTABLE} failed (${_result}): ${_errors}")
    return()
  endif()

  # The comments GoogleTest adds to parameterised cases may hold characters
  # that a CMake list would take apart.
  string(REGEX REPLACE "[][;]" "_" _listing "${_listing}")
  string(REPLACE "\n" ";" _lines "${_listing}")

  set(_suites "")
  set(_suite "")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "  *#.*$" "" _line "${_line}")
    if(_line MATCHES "^  +([^ ]+)$")
      if(NOT _suite STREQUAL "")
        list(APPEND _cases_${_suite_index} "${CMAKE_MATCH_1}")
      endif()
    elseif(_line MATCHES "^([^ ]+)\\.$")
      set(_suite "${CMAKE_MATCH_1}")
      list(LENGTH _suites _suite_index)
      list(APPEND _suites "${_suite}")
      set(_cases_${_suite_index} "")
    endif()
  endforeach()

  set(_props "${_pomel_suite_properties}")

  # Known long tests start first: CTest runs them in order of COST until it
  # has timings of its own, and a long test started last holds up the run.
  set(_costed "")
  if(W_COSTS AND EXISTS "${W_COSTS}")
    file(STRINGS "${W_COSTS}" _cost_lines REGEX "^[^#]")
    foreach(_cost_line IN LISTS _cost_lines)
      if(_cost_line MATCHES "^([^ ]+) +([0-9.]+)$")
        set("_cost_of_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
      endif()
    endforeach()
  endif()

  set(_script "")
  set(_index 0)
  foreach(_suite IN LISTS _suites)
    set(_cases "${_cases_${_index}}")
    math(EXPR _index "${_index} + 1")
    if(_suite MATCHES "^DISABLED_" OR _suite MATCHES "/DISABLED_")
      continue()
    endif()
    list(FILTER _cases EXCLUDE REGEX "^DISABLED_")
    list(LENGTH _cases _count)
    if(_count EQUAL 0)
      continue()
    endif()
    if(_count LESS_EQUAL W_CASES_PER_TEST)
      set(_filters "${_suite}.*")
    else()
      set(_filters "")
      set(_filter "")
      set(_in 0)
      foreach(_case IN LISTS _cases)
        if(_in EQUAL W_CASES_PER_TEST)
          list(APPEND _filters "${_filter}")
          set(_filter "")
          set(_in 0)
        endif()
        if(_in GREATER 0)
          string(APPEND _filter ":")
        endif()
        string(APPEND _filter "${_suite}.${_case}")
        math(EXPR _in "${_in} + 1")
      endforeach()
      list(APPEND _filters "${_filter}")
    endif()
    set(_part 1)
    foreach(_filter IN LISTS _filters)
      _pomel_suite_test_name(_name "${W_PREFIX}" "${_suite}" ${_part})
      set(_cost "")
      if(DEFINED "_cost_of_${_name}")
        set(_cost " COST ${_cost_of_${_name}}")
      endif()
      string(APPEND _script
        "add_test([==[${_name}]==] [==[${W_EXECUTABLE}]==] [==[--gtest_filter=${_filter}]==])\n"
        "set_tests_properties([==[${_name}]==] PROPERTIES WORKING_DIRECTORY [==[${W_WORKING_DIRECTORY}]==]${_cost}${_props})\n")
      math(EXPR _part "${_part} + 1")
    endforeach()
  endforeach()
  if(_script STREQUAL "")
    # A command that does not exist: CTest counts the test as not run, a failure.
    set(_script "add_test([==[${W_PREFIX}NO_TESTS]==] [==[${W_EXECUTABLE}-lists-no-tests]==])\n")
  endif()
  file(WRITE "${W_OUTPUT}" "${_script}")
endfunction()
