// Reading an application file into the field list: time against file size,
// so that its growth can be seen to be linear, and the peak memory.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "dosfile/input_file.hpp"
#include "pruner/field_list.hpp"

namespace {

long peak_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const std::string path = dir + "/fields.app";
    std::printf("%-10s %12s %10s %10s\n", "fields", "bytes", "ms", "MB/s");
    for (int fields : {12, 25, 50, 100}) {
        {
            std::ofstream out(path, std::ios::binary);
            for (int i = 0; i < fields; ++i) out << std::string(32766, 'a' + i % 26) << ',';
            out << "\r\n";
        }
        const std::size_t bytes = static_cast<std::size_t>(fields) * 32767 + 2;
        double best = 1e9;
        for (int round = 0; round < 5; ++round) {
            fernapp::FieldList list;
            const auto start = std::chrono::steady_clock::now();
            fernapp::InputFile file = fernapp::InputFile::open(path);
            const int count = fernapp::read_field_list(file, list);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            if (count < 1) return 1;
            if (ms < best) best = ms;
        }
        std::printf("%-10d %12zu %10.2f %10.1f\n", fields, bytes, best, bytes / best / 1000.0);
    }
    std::printf("peak memory (VmHWM): %ld KiB\n", peak_kib());
    ::unlink(path.c_str());
    return 0;
}
