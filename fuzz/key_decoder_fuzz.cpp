// Bytes through the key decoder in random chunks at random times, in both
// modes, with and without UTF-8, with a table like a terminal's. Every key
// must be a valid one, a pending escape sequence must stay short, the
// silence and the end of input must decide whatever is pending, and a key
// typed after the silence is that key, however the bytes before it were cut.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.hpp"
#include "fuzz/fuzz_check.hpp"

using namespace fernapp;
using namespace std::chrono_literals;

namespace {

// The longest sequence worth holding: far above any key string of a real
// terminal, far below what a stream of parameter bytes could build up.
constexpr std::size_t pending_limit = 64;

// Key strings as terminfo gives them for xterm, the Linux console and rxvt.
const std::vector<KeyString>& terminal_strings() {
    static const std::vector<KeyString> strings{
        {"\x1bOD", Key::named(KeyName::left)},
        {"\x1bOC", Key::named(KeyName::right)},
        {"\x1bOA", Key::named(KeyName::up)},
        {"\x1bOB", Key::named(KeyName::down)},
        {"\x1bOH", Key::named(KeyName::home)},
        {"\x1bOF", Key::named(KeyName::end)},
        {"\x1b[2~", Key::named(KeyName::insert)},
        {"\x1b[3~", Key::named(KeyName::del)},
        {"\x1b[1;5D", Key::named(KeyName::ctrl_left)},
        {"\x1b[1;5C", Key::named(KeyName::ctrl_right)},
        {"\x1b[1;5F", Key::named(KeyName::ctrl_end)},
        {"\x1b[1;5H", Key::named(KeyName::ctrl_home)},
        {"\x1b[6;5~", Key::named(KeyName::ctrl_page_down)},
        {"\x1bOP", Key::named(KeyName::function)},
        {"\x1b[15~", Key::named(KeyName::function)},
        {"\x1b[1~", Key::named(KeyName::home)},            // Linux console
        {"\x1b[4~", Key::named(KeyName::end)},             // Linux console
        {"\x1b[[A", Key::named(KeyName::function)},        // Linux console F1
        {"\x1b[[E", Key::named(KeyName::function)},        // Linux console F5
        {"\x1bOd", Key::named(KeyName::ctrl_left)},        // rxvt
        {"\x1bOc", Key::named(KeyName::ctrl_right)},       // rxvt
        {"\x1b[7^", Key::named(KeyName::ctrl_home)},       // rxvt
        {"\x1b[8^", Key::named(KeyName::ctrl_end)},        // rxvt
        {"\x1b[6^", Key::named(KeyName::ctrl_page_down)},  // rxvt
        {"\x1b[d", Key::named(KeyName::left)},             // rxvt, Shift
        {"\x1b[3$", Key::named(KeyName::del)},             // rxvt, Shift
        {"\x1b\t", Key::named(KeyName::other)},            // Linux console back-tab
        {"\x1b[G", Key::character('5')},                   // Linux console keypad 5
        {"\x1bOM", Key::character('\r')},                  // keypad Enter
        {"\x1bOQ", Key::character('/')},                   // PuTTY's keypad /
    };
    return strings;
}

void check_key(const Key& key) {
    FUZZ_CHECK(key.name <= KeyName::refused);
    if (key.name != KeyName::character) FUZZ_CHECK(key.ch == 0);
}

// Takes every key decided by `now`; then nothing may be pending past its deadline.
void drain(KeyDecoder& decoder, KeyDecoder::Time now) {
    for (int taken = 0; auto key = decoder.next(now); ++taken) {
        check_key(*key);
        FUZZ_CHECK(taken < 1 << 20);
    }
    const auto deadline = decoder.deadline();
    FUZZ_CHECK(deadline.has_value() == (decoder.pending_bytes() > 0));
    if (deadline) FUZZ_CHECK(*deadline > now);
    FUZZ_CHECK(decoder.pending_bytes() <= pending_limit);
}

}  // namespace

// The input: a flags byte (bit 0 stream mode, 1 UTF-8, 2 the terminal table,
// 3 a key string of the input's own, 4 end of input without a pause, 5 now and
// then a discard, 6 a charset through iconv: Latin-1, or EUC-JP with bit 7),
// two bytes that seed how the rest is cut into chunks and how far the clock
// moves between them, the key string if bit 3 asks for it (a length byte,
// then the bytes after ESC), and then the bytes as a terminal would send them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t flags = data[0];
    std::uint32_t random = 1u + data[1] + (std::uint32_t{data[2]} << 8);
    std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);

    std::vector<KeyString> table;
    if (flags & 4) table = terminal_strings();
    if ((flags & 8) && !rest.empty()) {
        const auto shape = static_cast<std::uint8_t>(rest[0]);
        const std::size_t length = std::min<std::size_t>((shape & 7) + 1, rest.size() - 1);
        const auto name = static_cast<KeyName>(1 + (shape >> 3) % 16);
        table.push_back({"\x1b" + std::string(rest.substr(1, length)), Key::named(name)});
        rest.remove_prefix(1 + length);
    }
    // Charsets through iconv: an 8-bit one, and one of several bytes a character.
    static const Charset latin1 = Charset::from_iconv("ISO-8859-1").value_or(Charset::ascii());
    static const Charset euc_jp = Charset::from_iconv("EUC-JP").value_or(Charset::ascii());
    const Charset charset = (flags & 64)  ? ((flags & 128) ? euc_jp : latin1)
                            : (flags & 2) ? Charset::utf8()
                                          : Charset::ascii();
    KeyDecoder decoder(std::move(table), charset,
                       (flags & 1) ? KeyDecoder::Mode::stream : KeyDecoder::Mode::terminal);

    auto next_random = [&random] {
        random ^= random << 13, random ^= random >> 17, random ^= random << 5;
        return random;
    };
    KeyDecoder::Time now{};
    now += 1h;
    while (!rest.empty()) {
        const std::uint32_t r = next_random();
        // Mostly quick steps below the silence, sometimes a pause beyond it.
        const int step = (r >> 8) % 8;
        now += std::chrono::milliseconds(step < 6 ? step : 20 + static_cast<int>((r >> 12) % 40));
        if ((flags & 32) && (r >> 20) % 64 == 0) {
            decoder.discard();
            FUZZ_CHECK(decoder.pending_bytes() == 0);
            FUZZ_CHECK(!decoder.next(now));
        }
        const std::size_t chunk = std::min<std::size_t>(r % 9, rest.size());
        decoder.feed(rest.substr(0, chunk), now);
        rest.remove_prefix(chunk);
        FUZZ_CHECK(decoder.pending_bytes() <= pending_limit);
        drain(decoder, now);
    }
    // The end of input decides whatever is pending, at once or after the silence.
    if (!(flags & 16)) {
        now += KeyDecoder::escape_silence;
        drain(decoder, now);
        FUZZ_CHECK(decoder.pending_bytes() == 0);
        // A key typed after the silence is that key.
        decoder.feed("q", now);
        const auto typed = decoder.next(now);
        FUZZ_CHECK(typed == Key::character('q'));
        FUZZ_CHECK(!decoder.next(now));
    }
    decoder.finish();
    FUZZ_CHECK(decoder.pending_bytes() == 0);
    FUZZ_CHECK(!decoder.deadline());
    drain(decoder, now);
    return 0;
}
