#include "delivery/mail_message.hpp"

#include <memory>

#include "console/cp437.hpp"
#include "delivery/gmime_library.hpp"

namespace fernapp {

namespace {

// Ends a GObject's reference when it goes.
struct Unref {
    void operator()(gpointer object) const { gmime_library().g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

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
    g.g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    const Ref<GMimeStream> stream(g.g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    const Ref<GMimeDataWrapper> content(
        g.g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g.g_mime_part_set_content(part, content.get());
    return Ref<GMimeObject>(GMIME_OBJECT(part));
}

}  // namespace

bool looks_like_mail_address(std::string_view text) {
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos || text.find('@', at + 1) != std::string_view::npos)
        return false;
    return dotted_runs(text.substr(0, at), is_atext) &&
           dotted_runs(text.substr(at + 1), is_label_char);
}

std::string dos_text_as_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) append_glyph(out, static_cast<std::uint8_t>(c), true);
    return out;
}

MailFields mail_fields(const ApplicationRecord& record, std::string_view coordinator_email,
                       std::string_view file_name) {
    const std::size_t slash = file_name.find_last_of("/\\");
    const std::string name =
        dos_text_as_utf8(slash == std::string_view::npos ? file_name : file_name.substr(slash + 1));
    MailFields fields;
    fields.to = coordinator_email;
    if (looks_like_mail_address(record.email_addr)) fields.from = record.email_addr;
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
    if (!fields.from.empty())
        g.g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, nullptr,
                                     fields.from.c_str());
    g.g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, fields.to.c_str());
    g.g_mime_message_set_subject(message.get(), fields.subject.c_str(), "utf-8");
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
