#include "console/hosted_front_end.hpp"

#include <algorithm>

#include "console/charset.hpp"
#include "failure/failure.hpp"
#include "platform/fd_io.hpp"
#include "platform/minutes.hpp"

namespace fernapp {

namespace {

// A file's name as DOS text, each character as its glyph in UTF-8.
std::string name_in_utf8(std::string_view name) {
    const Charset utf8 = Charset::utf8();
    std::string shown;
    for (char c : name) utf8.append_glyph(shown, static_cast<std::uint8_t>(c));
    return shown;
}

}  // namespace

std::optional<std::chrono::milliseconds> parse_idle_minutes(std::string_view text) {
    return parse_minutes(text);
}

std::chrono::milliseconds idle_warning_lead(std::chrono::milliseconds idle_limit) {
    return std::min<std::chrono::milliseconds>(std::chrono::minutes(1), idle_limit / 2);
}

std::string hex_bytes(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string page_notice(std::initializer_list<std::string_view> fields) {
    std::string out = "\x1b]7707";
    for (std::string_view field : fields) out.append(";").append(field);
    return out + "\x1b\\";
}

void HostedFrontEnd::PageSound::start_tone(int hertz, Duration length) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(length).count();
    owner_.write_out(page_notice({"tone", std::to_string(hertz), std::to_string(ms)}));
}

void HostedFrontEnd::PageSound::stop_tone() {
    owner_.write_out(page_notice({"tone-stop"}));
}

void HostedFrontEnd::PageSound::bell() {
    // Rung with the next screen: however many keys ring it between two
    // screens, the page beeps once.
    owner_.bell_pending_ = true;
}

HostedFrontEnd::HostedFrontEnd(int in_fd, int out_fd, std::chrono::milliseconds idle_limit,
                               int report_fd)
    : out_fd_(out_fd),
      report_fd_(report_fd),
      idle_limit_(idle_limit),
      caps_(TerminalCaps::xterm()),
      renderer_(caps_, Charset::utf8()),
      input_(in_fd, KeyDecoder(caps_.keys, Charset::utf8(), KeyDecoder::Mode::terminal)),
      sound_(*this) {
    input_.set_idle_limit(idle_limit_);
    // Keypad mode, so that the page sends the keypad forms of the cursor
    // keys, and no auto-margins, as on a terminal.
    write_out(caps_.keypad_on + caps_.margins_off);
}

HostedFrontEnd::~HostedFrontEnd() {
    write_out(caps_.attrs_off + caps_.cursor_reset + caps_.cursor_shown + page_notice({"end"}));
}

void HostedFrontEnd::write_out(std::string_view bytes) {
    // A page that has gone takes nothing more; the end of its input ends the run.
    write_fully(out_fd_, bytes);
}

void HostedFrontEnd::report(std::string_view line) {
    if (report_fd_ >= 0) write_fully(report_fd_, std::string(line) + "\n");
}

void HostedFrontEnd::show(const Screen& screen, bool final) {
    std::string out = renderer_.update(screen, screen_rows, final);
    // Whatever changed the screen was a key the form took (or the form's
    // own doing, as a new screen): the idle limit counts from here.
    if (!out.empty()) {
        input_.keep_alive();
        idle_warned_ = false;
    }
    if (bell_pending_) out += caps_.bell_sound;
    bell_pending_ = false;
    write_out(out);
}

Key HostedFrontEnd::wait_key(const Screen& screen) {
    // Keys that came in one read are taken before the screen is shown again:
    // input that floods in costs one screen a read, not one a key.
    if (auto key = input_.ready_key()) return *key;
    show(screen, false);
    const auto lead = idle_warning_lead(idle_limit_);
    // The warning comes once in each stretch without a key the form took.
    if (!idle_warned_) {
        if (auto key = key_within(idle_limit_ - lead)) return *key;
        write_out(page_notice({"idle-warning", std::to_string(lead.count())}));
        idle_warned_ = true;
    }
    if (auto key = key_within(idle_limit_)) return *key;
    write_out(page_notice({"end", "idle", std::to_string(idle_limit_.count())}));
    report("idle");
    throw SessionIdle{};
}

std::optional<Key> HostedFrontEnd::key_within(std::chrono::milliseconds limit) {
    input_.set_idle_limit(limit);
    if (auto key = input_.next_key()) return key;
    // No key: the input has ended, a key came at the last moment, or the
    // time is up.
    if (!input_.key_ready()) return std::nullopt;
    if (auto key = input_.ready_key()) return key;
    raise_input_ended();
}

void HostedFrontEnd::present(const Screen& screen) {
    show(screen, true);
    if (!file_notice_.empty()) {
        write_out(file_notice_);
        file_notice_.clear();
    }
}

void HostedFrontEnd::file_written(std::string_view name, std::string_view disk_name,
                                  std::string_view bytes) {
    report(std::string("landed ").append(disk_name));
    file_notice_ = page_notice({"file", hex_bytes(name_in_utf8(name)), hex_bytes(bytes)});
}

void HostedFrontEnd::file_not_stored(std::string_view name, std::string_view bytes,
                                     std::string_view reason) {
    // One line: the reason as the server logs it, without line ends.
    std::string line = "not-landed ";
    for (char c : reason) line += (c == '\n' || c == '\r') ? ' ' : c;
    report(line);
    file_notice_ = page_notice({"file-kept", hex_bytes(name_in_utf8(name)), hex_bytes(bytes)});
}

}  // namespace fernapp
