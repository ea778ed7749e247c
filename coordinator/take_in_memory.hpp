// What the take-in remembers between its runs, in a small file of the
// working directory: the files it copied but was not allowed to remove
// (another user's, in a directory the coordinator may only read), and the
// attachments of the messages of a Maildir, which stay where they are.
// Each is known by its device, inode, size and modification time, which a
// rename (a Maildir message moving from new/ to cur/) leaves alone and a
// new file changes.
#pragma once

#include <sys/stat.h>

#include <set>
#include <string>

namespace fernapp {

// The memory's file in the working directory; hidden from the pruner's
// listing (*.app).
inline constexpr const char* take_in_memory_name = ".fernapp-take-in";

// The most the memory's file is read of.
constexpr std::size_t max_take_in_memory = 1024 * 1024;

// One file (`part` 0) or one attachment (`part` 1 and up) of a file.
std::string source_key(const struct stat& st, int part = 0);

class TakeInMemory {
  public:
    // The memory of the working directory `working`; empty when it has none.
    // Throws DeliveryError when its file cannot be read.
    static TakeInMemory load(int working);

    bool has(const std::string& key) const { return keys_.count(key) != 0; }
    // Remembers `key` and writes the memory's file at once (atomically).
    // Throws Failure when it cannot be written.
    void remember(const std::string& key);

  private:
    int working_ = -1;
    std::set<std::string> keys_;
};

}  // namespace fernapp
