// The framing of the Language Server Protocol's messages: a header of "Name: value" lines, each
// ended by CR LF, an empty line, then exactly Content-Length bytes of JSON.
//
// The reader never trusts the header: a length larger than MAX_MESSAGE_SIZE is read past and
// dropped, a header without a length is dropped up to its end, and where a length was wrong
// (too short, so that the next header begins inside junk; or too long, so that a body swallowed
// the next header) the reader finds the next "Content-Length:" and goes on from there. So one
// bad message costs one error answer, and the input is never held in memory beyond one message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Enough for a document of hundreds of megabytes written as JSON; a longer message is dropped.
constexpr size_t MAX_MESSAGE_SIZE = size_t{512} << 20;
// A header longer than this is junk; the reader looks for the next length in what follows.
constexpr size_t MAX_HEADER_SIZE = 64 << 10;

enum class FrameStatus {
  Message,   // a body was read
  TooLarge,  // a body longer than the limit was read past
  NoLength,  // a header without a usable Content-Length was read past
  End,       // the input ended (or failed) before a whole message
};

class MessageReader {
 public:
  explicit MessageReader(int fd, size_t max_message = MAX_MESSAGE_SIZE)
      : fd_(fd), max_message_(max_message) {}

  // The next message's body into body.
  FrameStatus next(std::string& body);
  // After a body that turned out not to be JSON: when it holds the start of another message (a
  // length too long took in the next header), the input goes on from that header, and true.
  bool resynchronize(const std::string& body);

 private:
  // More bytes at the end of the buffer; false at the end of input or an error.
  bool fill();
  void drop_front(size_t n);

  int fd_;
  size_t max_message_;
  std::string buffer_;  // read and not yet taken, from start_ on
  size_t start_ = 0;
};

// The message as sent: its header and body.
std::string frame_message(std::string_view body);
