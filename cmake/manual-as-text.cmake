# Formats the manual page ${PAGE} as plain ASCII text into ${OUT}, with
# CR LF line ends: groff -man -Tascii -P-c, without the overstrikes that
# bold and underlined words would have.
execute_process(
  COMMAND "${GROFF}" -man -Tascii -P-c -P-b -P-u "${PAGE}"
  OUTPUT_VARIABLE text
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "groff failed on ${PAGE}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
