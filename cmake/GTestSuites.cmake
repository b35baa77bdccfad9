# cmake -DBINARY=path -DOUTPUT=file.cmake -DRULES=rules.cmake -P GTestSuites.cmake
# Run after a test binary is linked: lists its GoogleTest suites and writes a
# CTest script that registers one test per suite ("Suite", or "Prefix/Suite"
# for parameterised ones), run as `BINARY --gtest_filter=Suite.*`. A process
# per suite rather than per case: a sanitizer build spends a second or more
# starting each process, which over a thousand cases costs more than the tests.
# RULES is a CMake script that sets each test's properties from `t` (the test's
# name), `suite` and `cases` (its number of cases).
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${BINARY}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${BINARY} --gtest_list_tests failed (${status}):\n${listing}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
set(suite "")
set(cases 0)
macro(add_one name filter count)
  string(APPEND content
    "add_test([==[${name}]==] \"${BINARY}\" [==[--gtest_filter=${filter}]==])\n"
    "set(t [==[${name}]==])\nset(suite [==[${suite}]==])\nset(cases ${count})\ninclude(\"${RULES}\")\n")
endmacro()
macro(flush_suite)
  if(NOT suite STREQUAL "" AND cases GREATER 0)
    add_one("${suite}" "${suite}.*" ${cases})
  endif()
endmacro()
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    flush_suite()
    set(suite "${CMAKE_MATCH_1}")
    set(cases 0)
    if(suite MATCHES "^DISABLED_|/DISABLED_")
      set(suite "")
    endif()
  elseif(line MATCHES "^  ([^ ]+)")
    set(case "${CMAKE_MATCH_1}")
    if(NOT case MATCHES "^DISABLED_")
      math(EXPR cases "${cases} + 1")
    endif()
  endif()
endforeach()
flush_suite()
file(WRITE "${OUTPUT}" "${content}")
