// The run driver: the program's entry, its command line and the console report.
#pragma once

/// Runs the program over its command line and ends the process: 0 after a
/// complete run or the text of --help or --version, 1 after a usage or
/// not-found message, otherwise the run-time error number. Never returns.
[[noreturn]] void RunDriver(int argc, char** argv);
