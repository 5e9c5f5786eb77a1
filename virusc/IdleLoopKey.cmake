# The DSP idle loop of the supported firmware is recognised by a 64-bit digest of its code taken from a
# 64-bit seed. Both come from the real firmware and are given at configure time, or neither and the
# loop simply runs in full. virusc_idle_loop_definitions(<out>) checks them and gives the compile
# definitions, or stops configuring with a message.
function(virusc_idle_loop_definitions out)
  set(seed "${VIRUSC_IDLE_LOOP_SEED}")
  set(digest "${VIRUSC_IDLE_LOOP_DIGEST}")
  set(definitions "")
  if(NOT seed STREQUAL "" OR NOT digest STREQUAL "")
    if(seed STREQUAL "" OR digest STREQUAL "")
      message(FATAL_ERROR "VIRUSC_IDLE_LOOP_SEED and VIRUSC_IDLE_LOOP_DIGEST must be set together (or both left empty)")
    endif()
    foreach(setting VIRUSC_IDLE_LOOP_SEED VIRUSC_IDLE_LOOP_DIGEST)
      string(REGEX REPLACE "^0[xX]" "" digits "${${setting}}")
      string(LENGTH "${digits}" digit_count)
      if(NOT digits MATCHES "^[0-9a-fA-F]+$" OR digit_count GREATER 16)
        message(FATAL_ERROR "${setting} must be a 64-bit hexadecimal number (up to 16 hex digits, optional 0x), not '${${setting}}'")
      endif()
      list(APPEND definitions "${setting}=0x${digits}ull")
    endforeach()
  endif()
  set(${out} "${definitions}" PARENT_SCOPE)
endfunction()

# cmake -DVIRUSC_IDLE_LOOP_SEED=... -DVIRUSC_IDLE_LOOP_DIGEST=... -P IdleLoopKey.cmake prints the definitions.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  virusc_idle_loop_definitions(definitions)
  message(STATUS "definitions: ${definitions}")
endif()
