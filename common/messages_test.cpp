/*
 * Redirects standard error to a temporary file and checks when each message reaches it. The
 * fixture swaps the descriptor before a test and restores it after. Reading the file back returns
 * everything written so far, so expected texts accumulate.
 */
#include "common/messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Standard error into a file for the test's length.
class StandardErrorToFile : public testing::Test {
 protected:
  void SetUp() override {
    // Text buffered earlier must go to the old descriptor.
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ASSERT_GE(saved_, 0);
    file_ = std::tmpfile();
    ASSERT_NE(file_, nullptr);
    ASSERT_GE(::dup2(::fileno(file_), STDERR_FILENO), 0);
  }
  void TearDown() override {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    std::fclose(file_);
  }
  std::string written() {
    std::string text;
    char buffer[256];
    // The duplicated descriptor shares this file's offset: reading to the end leaves the next
    // message to land after the last.
    std::rewind(file_);
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) text.append(buffer, n);
    return text;
  }

  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

TEST_F(StandardErrorToFile, MessagesGoOutAtOnceOrWhenLetGoInOrder) {
  Messages messages;
  messages.report("first\n");
  EXPECT_EQ(written(), "first\n");
  messages.hold();
  messages.report("second\n");
  messages.report("third\n");
  EXPECT_EQ(written(), "first\n");
  messages.release();
  EXPECT_EQ(written(), "first\nsecond\nthird\n");
  messages.report("fourth\n");
  EXPECT_EQ(written(), "first\nsecond\nthird\nfourth\n");
}

TEST_F(StandardErrorToFile, ACapturedMessageGoesToTheStringOnly) {
  Messages messages;
  std::string captured;
  messages.capture(&captured);
  // Holding changes nothing here: report() tries the capture first, so release() finds nothing
  // kept and appends an empty string.
  messages.hold();
  messages.report("kept here\n");
  messages.release();
  EXPECT_EQ(captured, "kept here\n");
  // Two helpers are apart: one's capture is not the other's.
  Messages other;
  other.report("to standard error\n");
  EXPECT_EQ(written(), "to standard error\n");
  EXPECT_EQ(captured, "kept here\n");
}

}  // namespace
