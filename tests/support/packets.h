// Type-2 FidoNet packets assembled byte by byte for the tests: the 58-byte
// header, packed messages with their zero-terminated fields, echomail texts
// opened by their AREA line, and netmail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packets {

inline void PutWord(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

/// The 58-byte header of a type-2 packet from 2:100/1 to 2:100/2.
inline std::string PacketHeader() {
  std::string h;
  for (uint16_t w : {1, 2, 2026, 11, 22, 7, 0, 0, 0, 2, 100, 100}) PutWord(h, w);
  h += '\xFE';
  h += '\0';
  h += std::string(8, '\0');  // no password
  PutWord(h, 2);
  PutWord(h, 2);
  h.resize(58, '\0');
  return h;
}

/// One packed message: the fixed header words, the four zero-terminated
/// fields and the text with its closing zero byte.
inline std::string PackedMessage(const std::string& text, const std::string& subject = "Subject") {
  std::string m;
  for (uint16_t w : {2, 1, 2, 100, 100, 0, 0}) PutWord(m, w);
  m += std::string("22 Dec 26  07:00:00") + '\0' + "All" + '\0' + "Sysop" + '\0' + subject + '\0';
  return m + text + '\0';
}

/// An echomail message whose text opens with the AREA line of `tag`.
inline std::string Echomail(const std::string& tag) {
  return PackedMessage("AREA:" + tag + "\r\x01MSGID: 2:100/1 12345678\rHello.\r" +
                       "SEEN-BY: 100/1 2\r\x01PATH: 100/1\r");
}

/// A netmail message: kludge lines and text, no AREA line.
inline std::string Netmail(const std::string& body = "Hello, Bob.\r") {
  return PackedMessage("\x01INTL 2:100/2 2:100/1\r\x01MSGID: 2:100/1 87654321\r" + body);
}

/// A whole packet: the header, the messages and the two closing zero bytes.
inline std::string Packet(const std::vector<std::string>& messages) {
  std::string p = PacketHeader();
  for (const std::string& m : messages) p += m;
  return p + std::string(2, '\0');
}

/// A packet holding one echomail message per tag, in order.
inline std::string PacketOfTags(const std::vector<std::string>& tags) {
  std::vector<std::string> messages;
  for (const std::string& t : tags) messages.push_back(Echomail(t));
  return Packet(messages);
}

/// A netmail message whose body of text lines brings it to exactly `size` bytes.
inline std::string NetmailOfSize(size_t size) {
  std::string frame = Netmail("");
  if (size < frame.size()) return std::string(size, 'x');
  std::string body;
  while (body.size() < size - frame.size()) body += "Filler text line.\r";
  body.resize(size - frame.size());
  return Netmail(body);
}

}  // namespace packets
