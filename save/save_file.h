// The save file: the file that the first save opens and every save of the run appends a text
// to. It knows nothing of the screen: it says how an open or an append went, and the save
// command (save.h) shows it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string_view>

class SaveFile {
 public:
  SaveFile() = default;
  SaveFile(const SaveFile&) = delete;
  SaveFile& operator=(const SaveFile&) = delete;
  // Closes the file, if one is open.
  ~SaveFile();

  // The file the program read its templates from (still open); the save file is never that
  // file, however it is named.
  void protect(std::FILE* source);

  enum class Opened { Yes, Failed, IsSource };
  // Opens name for writing, created if missing and emptied if present; an empty name never
  // opens, nor does the source file.
  Opened open(const char* name);
  bool is_open() const { return fd_ >= 0; }
  // Appends text and a line feed at once (no buffer that a kill could lose), whole or not at
  // all: false when a write failed, and a regular file is then cut back to its length before,
  // so that the next append never continues a cut text.
  bool append(std::string_view text);
  // Closes the file, if one is open (at shutdown).
  void close();

  // The call that puts the bytes into the file, as write(2) does: the bytes written, or -1 with
  // errno. A seam for tests, which stand in a writer that fails part-way; an empty one is
  // write(2) itself.
  using Writer = std::function<ssize_t(int fd, const void* bytes, size_t count)>;
  void use_writer(Writer writer);

 private:
  bool write_all(const char* bytes, size_t size);

  int fd_ = -1;           // open from the first save until shutdown
  bool regular_ = false;  // a regular file, which a failed append can cut back
  Writer writer_;
  bool protect_ = false;  // whether source_device_ and source_inode_ are known
  dev_t source_device_ = 0;
  ino_t source_inode_ = 0;
};
