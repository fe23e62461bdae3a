# pomel_library(NAME name DEPS lib... [OPTIONAL_DEPS lib...] [SYSTEM_DEPS lib...])
# One static library per folder: every .cpp/.c in the folder is a source.
# OPTIONAL_DEPS are linked when the target exists, so a layer can name a
# library that another folder has not built yet.
function(pomel_library)
  cmake_parse_arguments(PL "" "NAME" "DEPS;OPTIONAL_DEPS;SYSTEM_DEPS" ${ARGN})
  foreach(_dep ${PL_OPTIONAL_DEPS})
    if(TARGET ${_dep})
      list(APPEND PL_DEPS ${_dep})
    endif()
  endforeach()
  file(GLOB _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  # Headers are included by their path from the project root, e.g.
  # "engine/core/rwengine.h". A folder with headers only is an interface
  # library.
  if(_srcs)
    add_library(${PL_NAME} STATIC ${_srcs})
    target_include_directories(${PL_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${PL_NAME} PUBLIC ${PL_DEPS} ${PL_SYSTEM_DEPS})
  else()
    add_library(${PL_NAME} INTERFACE)
    target_include_directories(${PL_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${PL_NAME} INTERFACE ${PL_DEPS} ${PL_SYSTEM_DEPS})
  endif()
endfunction()

# pomel_test(NAME name DEPS lib...)
# One GoogleTest executable per test folder: every .cpp in the folder, one
# CTest test per suite (PomelTestSuites.cmake).
function(pomel_test)
  cmake_parse_arguments(PT "" "NAME" "DEPS;OPTIONAL_DEPS" ${ARGN})
  foreach(_dep ${PT_OPTIONAL_DEPS})
    if(TARGET ${_dep})
      list(APPEND PT_DEPS ${_dep})
    endif()
  endforeach()
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${PT_NAME} ${_srcs})
  target_include_directories(${PT_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${PT_NAME} PRIVATE ${PT_DEPS} GTest::gtest GTest::gtest_main)
  # The suites' own code is test bodies and fixtures: optimising it is most of
  # a sanitizer build's compile time and buys nothing at run time, where the
  # game's libraries do the work.
  if(POMEL_TESTS_UNOPTIMISED)
    target_compile_options(${PT_NAME} PRIVATE -O0)
  endif()
  # Most of a suite's compile time is reading the same headers again for each
  # source; eight sources a unit read them once.
  # A source listed in tests/unity-skip.txt compiles alone (for one whose
  # file-local names would meet another's in a unit; the list is empty, as
  # such sources keep their names in a namespace named after the file).
  if(POMEL_TESTS_UNITY)
    set_target_properties(${PT_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # An included source is a header to GCC, whose fixtures in anonymous
    # namespaces it would then warn of for every test.
    target_compile_options(${PT_NAME} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    file(STRINGS ${PROJECT_SOURCE_DIR}/tests/unity-skip.txt _skip REGEX "^[^#]")
    # The units are made when CMake runs: a changed list must run it again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/tests/unity-skip.txt)
    foreach(_src ${_srcs})
      file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_src})
      if(_rel IN_LIST _skip)
        set_source_files_properties(${_src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  pomel_test_suites(${PT_NAME}
    PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy")
endfunction()

# pomel_test_paths(target name value [name value ...])
# Defines buildpaths::<name> (tests/support/buildpaths.h) as the string
# value (generator expressions allowed) in one small generated source of the
# test executable, so that the checkout's folder is on no other compile line
# and a fresh clone's compiles of the suites hit the compiler cache.
function(pomel_test_paths target)
  set(_lines "// Written by the build: the paths of this build's programs and fixtures.\n")
  string(APPEND _lines "#include \"tests/support/buildpaths.h\"\n")
  set(_args ${ARGN})
  list(LENGTH _args _count)
  math(EXPR _last "${_count} - 1")
  foreach(_i RANGE 0 ${_last} 2)
    math(EXPR _v "${_i} + 1")
    list(GET _args ${_i} _name)
    list(GET _args ${_v} _value)
    string(APPEND _lines "const char* const buildpaths::${_name} = \"${_value}\";\n")
  endforeach()
  set(_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_buildpaths.cpp")
  file(GENERATE OUTPUT "${_file}" CONTENT "${_lines}")
  target_sources(${target} PRIVATE "${_file}")
endfunction()

# pomel_test_dataset(target [name value ...])
# pomel_test_paths with what tests/support/datasetcache.h needs: the data
# builder, the build's shared data set folder and the script that fills it.
function(pomel_test_dataset target)
  pomel_test_paths(${target} databuilder "$<TARGET_FILE:databuilder>"
                   datasetCache "${CMAKE_BINARY_DIR}/dataset-cache"
                   datasetScript "${PROJECT_SOURCE_DIR}/tests/support/datasetcache.sh"
                   ${ARGN})
  add_dependencies(${target} databuilder)
endfunction()
