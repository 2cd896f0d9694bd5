# Prints each case that the last ctest run in BUILD skipped, with the reason
# its GTEST_SKIP gave: ctest itself shows a skipped case only as "Skipped",
# even with --output-on-failure, and keeps the reason in its log.
#     cmake -P tests/skip_reasons.cmake BUILD
math(EXPR last "${CMAKE_ARGC} - 1")
set(build "${CMAKE_ARGV${last}}")
set(log "${build}/Testing/Temporary/LastTest.log")
if(NOT EXISTS "${log}")
  message(FATAL_ERROR "no ctest log in ${build}: usage: cmake -P skip_reasons.cmake BUILD")
endif()
# GoogleTest writes "FILE:LINE: Skipped", the reason's lines, then
# "[  SKIPPED ] CASE (TIME)".
file(STRINGS "${log}" lines)
set(skipped "")
set(reason "")
set(in_reason FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES ": Skipped$")
    set(in_reason TRUE)
    set(reason "")
  elseif(in_reason AND line MATCHES "^\\[  SKIPPED \\] ([^ ]+) \\(")
    string(APPEND skipped "\n  ${CMAKE_MATCH_1}: ${reason}")
    set(in_reason FALSE)
  elseif(in_reason)
    string(STRIP "${reason} ${line}" reason)
  endif()
endforeach()
if(skipped STREQUAL "")
  message("Cases skipped: none")
else()
  message("Cases skipped, and why:${skipped}")
endif()
