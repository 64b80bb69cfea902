// The save command and its message box.
#include "save/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "console/console.h"
#include "console/line_editor.h"
#include "generate/expansion.h"

namespace {

struct SaveState {
  int fd = -1;           // open from the first save until shutdown
  bool regular = false;  // a regular file, which a failed save can cut back
  SaveWriter writer;     // empty: write(2)
  bool protect = false;  // whether source_device/source_inode are known
  dev_t source_device = 0;
  ino_t source_inode = 0;
  char name[LINE_INPUT_SIZE] = {};
};

SaveState state;

enum class OpenResult { Opened, Failed, IsSource };

// Opens name for writing, created if missing and emptied if present, unless
// it is the source file. The file is opened before it is emptied so that
// the check sees the very file that would be emptied, whatever its name.
OpenResult open_save_file(const char* name) {
  if (name[0] == '\0') return OpenResult::Failed;
  int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return OpenResult::Failed;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return OpenResult::Failed;
  }
  if (state.protect && info.st_dev == state.source_device && info.st_ino == state.source_inode) {
    ::close(fd);
    return OpenResult::IsSource;
  }
  if (S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return OpenResult::Failed;
  }
  state.fd = fd;
  state.regular = S_ISREG(info.st_mode);
  return OpenResult::Opened;
}

// Writes all of bytes, continuing after a partial write and trying an interrupted one again;
// false at the first write that fails.
bool write_all(const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written =
        state.writer ? state.writer(state.fd, bytes, size) : ::write(state.fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Appends the current text and its line feed, at once (no buffer that a kill could lose), whole
// or not at all: a write that fails part-way is cut off again, so that the next save never
// continues a cut text. A file that is not regular (a device, a pipe) cannot be cut back.
bool append_text() {
  const off_t before = state.regular ? ::lseek(state.fd, 0, SEEK_CUR) : -1;
  const char* text = current_text();
  if (write_all(text, std::strlen(text)) && write_all("\n", 1)) return true;
  if (before >= 0) {
    if (::ftruncate(state.fd, before) != 0) {
      // The cut text stays for now; the next save writes over it from where it began.
    }
    ::lseek(state.fd, before, SEEK_SET);
  }
  return false;
}

void show_line(int row, const char* text) {
  console_move(row, 0);
  console_erase_to_end();
  console_move(row, 0);
  console_put_text(text);
}

}  // namespace

int save_text() {
  const bool first = state.fd < 0;
  if (first) {
    for (;;) {
      show_line(20, "What file do you want to save it in?");
      edit_line(state.name, 20, 38);
      OpenResult result = open_save_file(state.name);
      if (result == OpenResult::Opened) break;
      show_error(result == OpenResult::IsSource ? "that is the source file; choose another name"
                                                : "could not open file for writing");
    }
  }
  // Written before anything is shown, so that a text that did not reach the file is said so
  // and never passes for saved.
  if (append_text()) {
    if (!first) show_line(20, "saved...");
  } else {
    // The first save keeps its prompt and name above the box, as a first save does; a later one
    // leaves no earlier "saved..." standing.
    if (!first) show_line(20, "");
    show_error("could not write the text to the file");
  }
  return 1;
}

void show_error(const char* message) {
  console_move(22, 1);
  console_erase_to_end();
  console_move(22, 1);
  console_put_text("Error: ");
  console_put_text(message);
  console_move(23, 1);
  console_put_text("(press any key to clear message)");
  console_flush_cursor();
  console_read_char();
  console_move(22, 1);
  console_erase_to_end();
  console_flush_cursor();
}

void save_protect_source(std::FILE* source) {
  struct stat info {};
  if (source != nullptr && ::fstat(::fileno(source), &info) == 0) {
    state.protect = true;
    state.source_device = info.st_dev;
    state.source_inode = info.st_ino;
  }
}

void save_close() {
  if (state.fd >= 0) ::close(state.fd);
  state.fd = -1;
}

void save_reset() {
  save_close();
  state = SaveState{};
}

void save_use_writer(SaveWriter writer) { state.writer = std::move(writer); }
