#include "coordinator/take_in_memory.hpp"

#include "coordinator/coordinator_file.hpp"
#include "delivery/bounded_read.hpp"
#include "dosfile/atomic_write.hpp"

namespace fernapp {

std::string source_key(const struct stat& st, int part) {
    return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
           std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(part);
}

TakeInMemory TakeInMemory::load(int working) {
    TakeInMemory memory;
    memory.working_ = working;
    const UniqueFd fd = open_regular_file(working, take_in_memory_name, take_in_memory_name);
    if (!fd.valid()) return memory;
    const std::string text = read_regular_file(fd.get(), take_in_memory_name, max_take_in_memory);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) memory.keys_.insert(text.substr(start, end - start));
        start = end + 1;
    }
    return memory;
}

void TakeInMemory::remember(const std::string& key) {
    if (!keys_.insert(key).second) return;
    std::string text;
    for (const std::string& known : keys_) text += known + "\n";
    WriteOptions options;
    options.base = working_;
    options.mode = 0600;
    write_file_beneath(take_in_memory_name, text, options);
}

}  // namespace fernapp
