// Reading an application file into the field list: time against file size,
// so that its growth can be seen to be linear, the peak memory, and the worst
// cases a file can make of it. Times are medians of five runs, with their
// range; the two worst cases are read by turns. Exits 1 when a figure misses
// its target.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dosfile/input_file.hpp"
#include "failure/failure.hpp"
#include "pruner/field_list.hpp"

namespace {

constexpr int rounds = 5;

long peak_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// One read of the file into the field list, in ms, however the reading ends
// (a field count or a failure); the field count, or -1 after a failure.
double read_ms(const std::string& path, int* count = nullptr) {
    fernapp::FieldList list;
    const auto start = std::chrono::steady_clock::now();
    int fields = -1;
    try {
        fernapp::InputFile file = fernapp::InputFile::open(path);
        fields = fernapp::read_field_list(file, list);
    } catch (const fernapp::Failure&) {
    }
    if (count != nullptr) *count = fields;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

struct Spread {
    double median, least, most;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const std::string path = dir + "/fields.app";
    bool missed = false;

    std::printf("%-10s %12s %22s %10s   (median and range of %d)\n", "fields", "bytes", "ms",
                "MB/s", rounds);
    double first_rate = 0, last_rate = 0;
    for (int fields : {12, 25, 50, 100}) {
        {
            std::ofstream out(path, std::ios::binary);
            for (int i = 0; i < fields; ++i) out << std::string(32766, 'a' + i % 26) << ',';
            out << "\r\n";
        }
        const std::size_t bytes = static_cast<std::size_t>(fields) * 32767 + 2;
        std::vector<double> times;
        for (int round = 0; round < rounds; ++round) {
            int count = 0;
            times.push_back(read_ms(path, &count));
            if (count < 1) return 1;
        }
        const Spread s = spread(times);
        const double rate = bytes / s.median / 1000.0;
        if (first_rate == 0) first_rate = rate;
        last_rate = rate;
        char range[64];
        std::snprintf(range, sizeof range, "%.2f (%.2f-%.2f)", s.median, s.least, s.most);
        std::printf("%-10d %12zu %22s %10.1f\n", fields, bytes, range, rate);
    }
    // Linear: the largest file read at no less than half the rate of the smallest.
    const bool linear = last_rate >= first_rate / 2;
    missed |= !linear;
    std::printf("rate at 100 fields / at 12 fields: %.2f (target: at least 0.50) %s\n",
                last_rate / first_rate, linear ? "ok" : "MISSED");
    std::printf("peak memory (VmHWM): %ld KiB\n", peak_kib());
    ::unlink(path.c_str());

    // The worst a file can do: every item read up to its bound. A file of 100
    // items of 32,766 dropped NUL bytes and a letter each (3.3 MB of real
    // data), against a sparse file of 200 GB, which fails at its first item.
    const std::string bounded_path = dir + "/bounded.app";
    const std::string sparse_path = dir + "/sparse.app";
    {
        std::ofstream out(bounded_path, std::ios::binary);
        for (int i = 0; i < 100; ++i) out << std::string(32766, '\0') << 'a' << ',';
    }
    const int fd = ::open(sparse_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool sparse_made = fd >= 0 && ::ftruncate(fd, 200LL << 30) == 0;
    if (fd >= 0) ::close(fd);
    std::printf(
        "\nworst cases, ms, median and range of %d read by turns "
        "(target: the sparse file no slower than 3.3 MB):\n",
        rounds);
    std::vector<double> bounded, sparse;
    for (int round = 0; round < rounds; ++round) {
        bounded.push_back(read_ms(bounded_path));
        if (sparse_made) sparse.push_back(read_ms(sparse_path));
    }
    const Spread b = spread(bounded);
    std::printf("  100 items at the bound, %zu bytes   %8.2f (%.2f-%.2f)\n",
                static_cast<std::size_t>(100) * 32768, b.median, b.least, b.most);
    if (sparse_made) {
        const Spread s = spread(sparse);
        const bool ok = s.median <= b.median;
        missed |= !ok;
        std::printf("  sparse file of 200 GB                 %8.2f (%.2f-%.2f)   %s\n", s.median,
                    s.least, s.most, ok ? "ok" : "MISSED");
    } else {
        std::printf("  sparse file of 200 GB: not possible here\n");
    }
    ::unlink(bounded_path.c_str());
    ::unlink(sparse_path.c_str());
    return missed ? 1 : 0;
}
