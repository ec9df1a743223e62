// Building blocks of the packet-scan tests: type-2 packets assembled byte by
// byte, the control files the runs use, and the console text a run shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/packets.h"
#include "support/program_dir.h"

namespace scan_test {

inline constexpr int32_t kBlock = 524288;

using packets::Echomail;
using packets::Netmail;
using packets::NetmailOfSize;
using packets::PackedMessage;
using packets::Packet;
using packets::PacketHeader;
using packets::PacketOfTags;
using packets::PutWord;

/// Control file of a complete run: setup files in the program directory, log on.
inline std::string CompleteRunControl() {
  return "AREACONTROL ECHOES.TXT\r\n"
         "MESSAGEAREAS BOARDS.TXT\r\n"
         "LOG $DEFPATH$RUN.LOG\r\n"
         "ECHO $NAME$ $NUMBER$\r\n"
         "PROTECT $NAME$\r\n"
         "FLAGS Z\r\n"
         "ADDRESS 2:100/1\r\n";
}

/// Control file whose setup files lie in a missing directory: a run that has
/// a list stops with run-time error 3 when it creates the first setup file,
/// right after the scan, so QUORVIEL.TMP is left exactly as the scan wrote
/// it. A run without a list reaches the status report and ends with 0.
inline std::string ListKeepingControl() {
  return "AREACONTROL NODIR/ECHOES.TXT\r\n"
         "MESSAGEAREAS NODIR/BOARDS.TXT\r\n"
         "ECHO $NAME$\r\n"
         "PROTECT $NAME$\r\n";
}

inline const char* const kBanner = "Quorviel v1.00/Alpha2\r\nCompiled at 10 Jul 1997 on 20:59:42.78\r\n\r\n";

/// The whole console text of a complete run.
inline std::string CompleteConsole(int64_t size, int32_t blocks, int32_t areas) {
  return std::string(kBanner) + "Status:\r\n\r\n       File size  : " + std::to_string(size) +
         " bytes\r\n       Block read : " + std::to_string(blocks) +
         "\r\n       Areas found: " + std::to_string(areas) + "\r\n\r\nYou like it? Yeah!\r\n";
}

/// The bytes of a list file holding `tags` in order.
inline std::string ListOf(const std::vector<std::string>& tags) {
  std::string out;
  for (const std::string& t : tags) out += t + "\r\n";
  return out;
}

struct ListRun {
  e2e::RunResult run;
  bool listExists = false;
  std::string list;  // the bytes of QUORVIEL.TMP after the run
};

/// Runs the program over `packetName` with the list-keeping control file and
/// returns what the scan left in the list.
inline ListRun RunKeepingList(const e2e::ProgramDir& program, const std::string& packetName) {
  program.Write("QUORVIEL.CTL", ListKeepingControl());
  ListRun result;
  result.run = program.Run({packetName});
  result.listExists = program.Exists("QUORVIEL.TMP");
  if (result.listExists) result.list = program.Read("QUORVIEL.TMP");
  return result;
}

/// The lines of the message-area setup file that name an area, without their label.
inline std::vector<std::string> AreaNames(const std::string& boards) {
  std::vector<std::string> names;
  const std::string label = "   NAME    ";
  size_t at = 0;
  while ((at = boards.find("\r\n" + label, at)) != std::string::npos) {
    size_t from = at + 2 + label.size();
    size_t end = boards.find("\r\n", from);
    names.push_back(boards.substr(from, end - from));
    at = end;
  }
  return names;
}

}  // namespace scan_test
