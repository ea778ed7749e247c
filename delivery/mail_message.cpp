#include "delivery/mail_message.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "console/cp437.hpp"
#include "delivery/delivery_error.hpp"
#include "delivery/gmime_library.hpp"

namespace fernapp {

namespace {

template <class T>
using Ref = GObjectRef<T>;

bool is_atext(char c) {
    static constexpr std::string_view specials = "!#$%&'*+-/=?^_`{|}~";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           specials.find(c) != std::string_view::npos;
}

bool is_label_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Dot-separated runs of characters that `allowed` takes, none of them empty.
template <class Allowed>
bool dotted_runs(std::string_view text, Allowed allowed) {
    if (text.empty() || text.front() == '.' || text.back() == '.') return false;
    char previous = '.';
    for (char c : text) {
        if (c == '.' ? previous == '.' : !allowed(c)) return false;
        previous = c;
    }
    return true;
}

Ref<GMimeObject> text_part(const GMimeLibrary& g, const std::string& body) {
    GMimeTextPart* part = g.g_mime_text_part_new_with_subtype("plain");
    g.g_mime_text_part_set_text(part, body.c_str());
    g.g_mime_object_encode(GMIME_OBJECT(part), GMIME_ENCODING_CONSTRAINT_7BIT);
    return Ref<GMimeObject>(GMIME_OBJECT(part));
}

Ref<GMimeObject> attachment_part(const GMimeLibrary& g, const std::string& name,
                                 std::string_view bytes) {
    GMimePart* part = g.g_mime_part_new_with_type("text", "plain");
    g.g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "IBM437");
    g.g_mime_object_set_disposition(GMIME_OBJECT(part), GMIME_DISPOSITION_ATTACHMENT);
    g.g_mime_part_set_filename(part, name.c_str());
    // The name in UTF-8 whatever GMime would pick as the smallest charset.
    for (auto [params, param] :
         {std::pair(g.g_mime_content_disposition_get_parameters(
                        g.g_mime_object_get_content_disposition(GMIME_OBJECT(part))),
                    "filename"),
          std::pair(g.g_mime_content_type_get_parameters(
                        g.g_mime_object_get_content_type(GMIME_OBJECT(part))),
                    "name")})
        if (GMimeParam* found = g.g_mime_param_list_get_parameter(params, param))
            g.g_mime_param_set_charset(found, "utf-8");
    g.g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    const Ref<GMimeStream> stream(g.g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    const Ref<GMimeDataWrapper> content(
        g.g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g.g_mime_part_set_content(part, content.get());
    return Ref<GMimeObject>(GMIME_OBJECT(part));
}

// The longest encoded word (RFC 2047) and the longest line of a header.
constexpr std::size_t max_encoded_word = 75;
constexpr std::size_t max_header_line = 78;
constexpr std::string_view word_start = "=?UTF-8?B?";
constexpr std::string_view word_end = "?=";

// The most bytes of `text` from `start`, at most `room`, that end on a
// character's boundary (never fewer than one character), a multiple of
// three where one fits: base64 then needs no padding inside the header,
// which some readers stop decoding at when they join the words.
std::size_t whole_characters(std::string_view text, std::size_t start, std::size_t room) {
    const auto on_boundary = [&](std::size_t end) {
        return end >= text.size() || (static_cast<unsigned char>(text[end]) & 0xc0) != 0x80;
    };
    const std::size_t most = std::min(text.size(), start + room);
    if (most == text.size()) return most - start;
    for (std::size_t end = most; end > start; --end)
        if ((end - start) % 3 == 0 && on_boundary(end)) return end - start;
    std::size_t end = most;
    while (end > start + 1 && !on_boundary(end)) --end;
    return end - start;
}

// Sets the header `name` to `text`, as encoded words where it must be.
void set_header_text(const GMimeLibrary& g, GMimeObject* object, const char* name,
                     const std::string& text) {
    g.g_mime_object_set_header(object, name, text.c_str(), "utf-8");
    if (!needs_encoded_words(name, text)) return;
    GMimeHeader* header =
        g.g_mime_header_list_get_header(g.g_mime_object_get_header_list(object), name);
    g.g_mime_header_set_raw_value(header, encoded_words(name, text).c_str());
}

bool is_host_name(std::string_view name) {
    return !name.empty() && dotted_runs(name, is_label_char);
}

}  // namespace

bool needs_encoded_words(std::string_view header_name, std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) return true;
    if (text.find("=?") != std::string_view::npos || text.find("?=") != std::string_view::npos)
        return true;
    return header_name.size() + 2 + text.size() > max_header_line;
}

std::string encoded_words(std::string_view header_name, std::string_view text) {
    const GMimeLibrary& g = gmime_library();
    std::string raw;
    // The first word follows "Name: ", the others a line's leading blank.
    std::size_t line_used = header_name.size() + 1;
    std::size_t start = 0;
    do {
        const std::size_t word_room = std::min(max_encoded_word, max_header_line - line_used - 1) -
                                      word_start.size() - word_end.size();
        const std::size_t bytes = whole_characters(text, start, word_room / 4 * 3);
        gchar* base64 =
            g.g_base64_encode(reinterpret_cast<const guchar*>(text.data() + start), bytes);
        raw.append(" ").append(word_start).append(base64).append(word_end).append("\n");
        g.g_free(base64);
        start += bytes;
        line_used = 0;
    } while (start < text.size());
    return raw;
}

std::string new_message_id() {
    unsigned char random[16] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        throw DeliveryError{"no random bytes for a Message-ID"};
    std::string id;
    char hex[3];
    for (unsigned char byte : random) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        id += hex;
    }
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !is_host_name(host))
        std::snprintf(host, sizeof host, "localhost");
    return id + "@" + host;
}

// The longest local part, label and address that a mail system must take.
constexpr std::size_t max_local_part = 64;
constexpr std::size_t max_label = 63;
constexpr std::size_t max_address = 254;

// A domain of labels: letters, digits and hyphens, a hyphen never at a
// label's start or end.
bool is_domain(std::string_view domain) {
    if (!dotted_runs(domain, is_label_char)) return false;
    for (std::size_t start = 0; start <= domain.size();) {
        const std::size_t dot = std::min(domain.find('.', start), domain.size());
        const std::string_view label = domain.substr(start, dot - start);
        if (label.size() > max_label || label.front() == '-' || label.back() == '-') return false;
        start = dot + 1;
    }
    return true;
}

bool looks_like_mail_address(std::string_view text) {
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos || text.find('@', at + 1) != std::string_view::npos)
        return false;
    // A mail reader decodes what looks like an encoded word, even in an
    // address, and shows it as whatever text it holds.
    if (text.find("=?") != std::string_view::npos || text.find("?=") != std::string_view::npos)
        return false;
    if (at > max_local_part || text.size() > max_address) return false;
    return dotted_runs(text.substr(0, at), is_atext) && is_domain(text.substr(at + 1));
}

std::string dos_text_as_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) append_glyph(out, static_cast<std::uint8_t>(c), true);
    return out;
}

MailFields mail_fields(const ApplicationRecord& record, std::string_view coordinator_email,
                       std::string_view file_name) {
    const std::string name(file_name);
    MailFields fields;
    fields.to = coordinator_email;
    if (looks_like_mail_address(record.email_addr)) fields.reply_to = record.email_addr;
    fields.subject = "Fernwire application: " + dos_text_as_utf8(record.board_name);
    fields.body = "The Fernwire application file " + name +
                  " is attached. Its application line:\n\n" +
                  dos_text_as_utf8(record.nodelist_line) + "\n";
    fields.attachment_name = name;
    return fields;
}

std::string mime_message(const MailFields& fields, std::string_view attachment,
                         std::chrono::system_clock::time_point date) {
    const GMimeLibrary& g = gmime_library();
    const Ref<GMimeMessage> message(g.g_mime_message_new(TRUE));
    g.g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, fields.to.c_str());
    if (!fields.reply_to.empty())
        g.g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_REPLY_TO, nullptr,
                                     fields.reply_to.c_str());
    set_header_text(g, GMIME_OBJECT(message.get()), "Subject", fields.subject);
    if (!fields.message_id.empty())
        g.g_mime_message_set_message_id(message.get(), fields.message_id.c_str());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch());
    GDateTime* when = g.g_date_time_new_from_unix_utc(seconds.count());
    g.g_mime_message_set_date(message.get(), when);
    g.g_date_time_unref(when);

    const Ref<GMimeMultipart> mixed(g.g_mime_multipart_new_with_subtype("mixed"));
    g.g_mime_multipart_add(mixed.get(), text_part(g, fields.body).get());
    g.g_mime_multipart_add(mixed.get(),
                           attachment_part(g, fields.attachment_name, attachment).get());
    g.g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));

    const Ref<GMimeStream> out(g.g_mime_stream_mem_new());
    g.g_mime_object_write_to_stream(GMIME_OBJECT(message.get()), nullptr, out.get());
    const GByteArray* bytes = g.g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

}  // namespace fernapp
