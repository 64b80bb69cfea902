#include "save/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "common/write_all.h"

SaveFile::~SaveFile() { close(); }

void SaveFile::protect(std::FILE* source) {
  struct stat info {};
  if (source != nullptr && ::fstat(::fileno(source), &info) == 0) {
    protect_ = true;
    source_device_ = info.st_dev;
    source_inode_ = info.st_ino;
  }
}

// The file is opened before it is emptied so that the check sees the very file that would be
// emptied, whatever its name.
SaveFile::Opened SaveFile::open(const char* name) {
  if (name[0] == '\0') return Opened::Failed;
  int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return Opened::Failed;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return Opened::Failed;
  }
  if (protect_ && info.st_dev == source_device_ && info.st_ino == source_inode_) {
    ::close(fd);
    return Opened::IsSource;
  }
  if (S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return Opened::Failed;
  }
  close();
  fd_ = fd;
  regular_ = S_ISREG(info.st_mode);
  return Opened::Yes;
}

bool SaveFile::write_all(const char* bytes, size_t size) {
  return ::write_all(
      [this](const char* from, size_t count) {
        return writer_ ? writer_(fd_, from, count) : write_some(fd_, from, count);
      },
      bytes, size);
}

// A file that is not regular (a device, a pipe) cannot be cut back.
bool SaveFile::append(std::string_view text) {
  const off_t before = regular_ ? ::lseek(fd_, 0, SEEK_CUR) : -1;
  if (write_all(text.data(), text.size()) && write_all("\n", 1)) return true;
  if (before >= 0) {
    if (::ftruncate(fd_, before) != 0) {
      // The cut text stays for now; the next save writes over it from where it began.
    }
    ::lseek(fd_, before, SEEK_SET);
  }
  return false;
}

void SaveFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void SaveFile::use_writer(Writer writer) { writer_ = std::move(writer); }
