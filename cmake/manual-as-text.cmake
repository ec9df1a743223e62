# Formats the manual page ${PAGE} as plain ASCII text into ${OUT}, with
# CR LF line ends: groff -man -Tascii -P-c, without any overstrike (-b, -o,
# -u: bold and underlined words, and a bullet drawn as + over o), so that
# Notepad shows no backspaces.
execute_process(
  COMMAND "${GROFF}" -man -Tascii -P-c -P-b -P-o -P-u "${PAGE}"
  OUTPUT_VARIABLE text
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "groff failed on ${PAGE}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
