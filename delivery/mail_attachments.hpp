// The attachments of an e-mail message as GMime reads it: each leaf part
// that carries a file name, its content decoded (base64, quoted-printable).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fernapp {

struct MailAttachment {
    std::string name;        // the part's file name as GMime decodes it (UTF-8), any path dropped
    std::string bytes;       // the decoded content, at most the limit
    bool too_large = false;  // the content was longer than the limit and is not kept
};

// The attachments of the message `message`, in the order of its parts; none
// for a text that is no message. Content longer than `limit` is not kept.
// Throws DeliveryError when GMime cannot be loaded.
std::vector<MailAttachment> mail_attachments(std::string_view message, std::size_t limit);

}  // namespace fernapp
