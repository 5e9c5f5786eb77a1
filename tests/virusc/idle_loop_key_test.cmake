# Configure-time checks of the idle-loop seed and digest: cmake -DSOURCE_DIR=<repo> -P idle_loop_key_test.cmake
# Each case: seed|digest|ok or fail|text the output must hold.
cmake_minimum_required(VERSION 3.22)
set(script "${SOURCE_DIR}/virusc/IdleLoopKey.cmake")
set(cases
  "||ok|definitions: "
  "0x0123456789abcdef|FEDCBA9876543210|ok|VIRUSC_IDLE_LOOP_SEED=0x0123456789abcdefull"
  "0x0123456789abcdef|FEDCBA9876543210|ok|VIRUSC_IDLE_LOOP_DIGEST=0xFEDCBA9876543210ull"
  "0x1||fail|set together"
  "|0x1|fail|set together"
  "0x12345678901234567|0x1|fail|64-bit hexadecimal"
  "0xg1|0x1|fail|64-bit hexadecimal"
  "0x|0x1|fail|64-bit hexadecimal")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 seed)
  list(GET fields 1 digest)
  list(GET fields 2 expect)
  list(GET fields 3 text)
  execute_process(COMMAND ${CMAKE_COMMAND} "-DVIRUSC_IDLE_LOOP_SEED=${seed}" "-DVIRUSC_IDLE_LOOP_DIGEST=${digest}" -P "${script}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(all "${out}${err}")
  if(expect STREQUAL "ok" AND NOT result EQUAL 0)
    message(FATAL_ERROR "seed '${seed}' digest '${digest}': configure stopped: ${all}")
  endif()
  if(expect STREQUAL "fail" AND result EQUAL 0)
    message(FATAL_ERROR "seed '${seed}' digest '${digest}': configure went on: ${all}")
  endif()
  string(FIND "${all}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "seed '${seed}' digest '${digest}': expected '${text}' in: ${all}")
  endif()
endforeach()
