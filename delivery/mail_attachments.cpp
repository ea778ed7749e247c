#include "delivery/mail_attachments.hpp"

#include <memory>

#include "delivery/gmime_library.hpp"

namespace fernapp {

namespace {

template <class T>
using Ref = GObjectRef<T>;

struct Gathering {
    const GMimeLibrary* g = nullptr;
    std::size_t limit = 0;
    std::vector<MailAttachment> found;
};

// The last part of a name that a sender may have given a path.
std::string without_path(std::string name) {
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

void gather_part(GMimeObject*, GMimeObject* object, gpointer data) {
    Gathering& gathering = *static_cast<Gathering*>(data);
    const GMimeLibrary& g = *gathering.g;
    if (!g.g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(object),
                                      g.g_mime_part_get_type()))
        return;
    GMimePart* part = reinterpret_cast<GMimePart*>(object);
    const char* name = g.g_mime_part_get_filename(part);
    if (name == nullptr || *name == '\0') return;
    MailAttachment attachment;
    attachment.name = without_path(name);
    if (GMimeDataWrapper* content = g.g_mime_part_get_content(part)) {
        const Ref<GMimeStream> out(g.g_mime_stream_mem_new());
        if (g.g_mime_data_wrapper_write_to_stream(content, out.get()) >= 0) {
            GByteArray* bytes =
                g.g_mime_stream_mem_get_byte_array(reinterpret_cast<GMimeStreamMem*>(out.get()));
            if (bytes->len > gathering.limit)
                attachment.too_large = true;
            else
                attachment.bytes.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
        }
    }
    gathering.found.push_back(std::move(attachment));
}

}  // namespace

std::vector<MailAttachment> mail_attachments(std::string_view message, std::size_t limit) {
    const GMimeLibrary& g = gmime_library();
    const Ref<GMimeStream> stream(
        g.g_mime_stream_mem_new_with_buffer(message.data(), message.size()));
    const Ref<GMimeParser> parser(g.g_mime_parser_new_with_stream(stream.get()));
    const Ref<GMimeMessage> parsed(g.g_mime_parser_construct_message(parser.get(), nullptr));
    Gathering gathering;
    gathering.g = &g;
    gathering.limit = limit;
    if (parsed) g.g_mime_message_foreach(parsed.get(), gather_part, &gathering);
    return std::move(gathering.found);
}

}  // namespace fernapp
