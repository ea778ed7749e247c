// Reading an application file into the field list: time against file size,
// so that its growth can be seen to be linear, and the peak memory.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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
    std::printf("%-10s %12s %10s %10s   (median of 5)\n", "fields", "bytes", "ms", "MB/s");
    double first_rate = 0, last_rate = 0;
    for (int fields : {12, 25, 50, 100}) {
        {
            std::ofstream out(path, std::ios::binary);
            for (int i = 0; i < fields; ++i) out << std::string(32766, 'a' + i % 26) << ',';
            out << "\r\n";
        }
        const std::size_t bytes = static_cast<std::size_t>(fields) * 32767 + 2;
        std::vector<double> times;
        for (int round = 0; round < 5; ++round) {
            fernapp::FieldList list;
            const auto start = std::chrono::steady_clock::now();
            fernapp::InputFile file = fernapp::InputFile::open(path);
            const int count = fernapp::read_field_list(file, list);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            if (count < 1) return 1;
            times.push_back(ms);
        }
        std::sort(times.begin(), times.end());
        const double ms = times[times.size() / 2];
        const double rate = bytes / ms / 1000.0;
        if (first_rate == 0) first_rate = rate;
        last_rate = rate;
        std::printf("%-10d %12zu %10.2f %10.1f\n", fields, bytes, ms, rate);
    }
    // Linear: the largest file read at no less than half the rate of the smallest.
    const bool linear = last_rate >= first_rate / 2;
    std::printf("rate at 100 fields / at 12 fields: %.2f (target: at least 0.50) %s\n",
                last_rate / first_rate, linear ? "ok" : "MISSED");
    std::printf("peak memory (VmHWM): %ld KiB\n", peak_kib());
    ::unlink(path.c_str());
    return linear ? 0 : 1;
}
