// The program's title, as the banner shows it and as the header line of a
// setup file the program creates carries it.
#pragma once

inline constexpr const char* kProgramTitle = "Quorviel v1.00/Alpha2";
