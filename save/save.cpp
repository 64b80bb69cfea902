// The save command and its message box.
#include "save/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "console/console.h"
#include "console/line_editor.h"
#include "generate/expansion.h"

namespace {

struct SaveState {
  std::FILE* file = nullptr;  // open from the first save until shutdown
  bool protect = false;       // whether source_device/source_inode are known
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
  state.file = ::fdopen(fd, "w");
  if (state.file == nullptr) {
    ::close(fd);
    return OpenResult::Failed;
  }
  return OpenResult::Opened;
}

void show_line(int row, const char* text) {
  console_move(row, 0);
  console_erase_to_end();
  console_move(row, 0);
  console_put_text(text);
}

}  // namespace

int save_text() {
  if (state.file == nullptr) {
    for (;;) {
      show_line(20, "What file do you want to save it in?");
      edit_line(state.name, 20, 38);
      OpenResult result = open_save_file(state.name);
      if (result == OpenResult::Opened) break;
      show_error(result == OpenResult::IsSource ? "that is the source file; choose another name"
                                                : "could not open file for writing");
    }
  } else {
    show_line(20, "saved...");
  }
  // Flushed at once, so that a program killed later loses no saved text, and a text that did
  // not reach the file (a full disk, say) is said so instead of passing for saved.
  const char* text = current_text();
  std::fwrite(text, 1, std::strlen(text), state.file);
  std::fputc('\n', state.file);
  if (std::fflush(state.file) != 0 || std::ferror(state.file)) {
    std::clearerr(state.file);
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
  if (state.file != nullptr) std::fclose(state.file);
  state.file = nullptr;
}

void save_reset() {
  save_close();
  state = SaveState{};
}
