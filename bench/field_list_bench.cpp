// Reading an application file into the field list: time against file size,
// so that its growth can be seen to be linear, and the peak memory.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "dosfile/input_file.hpp"
#include "failure/failure.hpp"
#include "pruner/field_list.hpp"

namespace {

long peak_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The best of five reads of the file into the field list, in ms, however the
// reading ends (a field count or a failure).
double best_read_ms(const std::string& path) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        fernapp::FieldList list;
        const auto start = std::chrono::steady_clock::now();
        try {
            fernapp::InputFile file = fernapp::InputFile::open(path);
            fernapp::read_field_list(file, list);
        } catch (const fernapp::Failure&) {
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (ms < best) best = ms;
    }
    return best;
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

    // The worst a file can do: every item read up to its bound. A file of 100
    // items of 32,766 dropped NUL bytes and a letter each (3.3 MB of real
    // data), against a sparse file of 200 GB, which fails at its first item.
    std::printf("\nworst cases, best of 5 (target: the sparse file no slower than 3.3 MB):\n");
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 100; ++i) out << std::string(32766, '\0') << 'a' << ',';
    }
    const double bounded = best_read_ms(path);
    std::printf("  100 items at the bound, %zu bytes   %8.2f ms\n",
                static_cast<std::size_t>(100) * 32768, bounded);
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0 && ::ftruncate(fd, 200LL << 30) == 0) {
        ::close(fd);
        const double sparse = best_read_ms(path);
        std::printf("  sparse file of 200 GB                 %8.2f ms   %s\n", sparse,
                    sparse <= bounded ? "ok" : "MISSED");
    } else {
        std::printf("  sparse file of 200 GB: not possible here\n");
    }
    ::unlink(path.c_str());
    return 0;
}
