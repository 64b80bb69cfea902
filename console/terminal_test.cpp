// The process's own terminal: which terminating signals it takes over while it is open.
#include "console/terminal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

namespace {

using Handler = void (*)(int);

Handler handler_of(int signal_number) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler;
}

// A signal the program was started with ignored (nohup, say) stays ignored while the terminal is
// open and after; one with its default action gets the handler that puts the terminal right, and
// has its default action back after the close.
TEST(FdTerminal, TakesOverTerminatingSignalsUnlessTheyWereIgnoredAtTheStart) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    for (Handler start : {SIG_IGN, SIG_DFL}) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) +
                   (start == SIG_IGN ? ", ignored at the start" : ", default at the start"));
      struct sigaction before {};
      sigaction(signal_number, nullptr, &before);
      std::signal(signal_number, start);

      auto terminal = fd_terminal();
      terminal->open();
      Handler while_open = handler_of(signal_number);
      terminal->close();
      Handler after = handler_of(signal_number);
      sigaction(signal_number, &before, nullptr);

      if (start == SIG_IGN) {
        EXPECT_EQ(while_open, SIG_IGN);
      } else {
        EXPECT_NE(while_open, SIG_DFL);
        EXPECT_NE(while_open, SIG_IGN);
      }
      EXPECT_EQ(after, start);
    }
  }
}

}  // namespace
