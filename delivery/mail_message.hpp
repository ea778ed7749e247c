// The application as an e-mail: its header fields and text worked out from
// the record, then the MIME message built by GMime, the application file
// attached as it is.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "session/application_record.hpp"

namespace fernapp {

struct MailFields {
    std::string to;
    std::string from;  // empty: sendmail fills it in
    std::string subject;
    std::string body;
    std::string attachment_name;
    // The texts are UTF-8; the record's DOS characters are turned into theirs.
};

// A plain mailbox address, local@domain, of printable ASCII without blanks,
// quotes, brackets or anything else that could start another header field.
bool looks_like_mail_address(std::string_view text);

// The record's text in UTF-8: every byte as its DOS glyph, so control codes
// become harmless symbols.
std::string dos_text_as_utf8(std::string_view text);

// The fields of the message for the written application file `file_name`
// (its last part is the attachment's name), to `coordinator_email`, which
// the caller has checked.
MailFields mail_fields(const ApplicationRecord& record, std::string_view coordinator_email,
                       std::string_view file_name);

// The whole message as sendmail takes it (LF line ends): a text part with
// the body and the file's bytes attached as text/plain; charset=IBM437,
// base64-encoded so that its line ends arrive as written. Throws
// DeliveryError when GMime cannot be loaded.
std::string mime_message(const MailFields& fields, std::string_view attachment,
                         std::chrono::system_clock::time_point date);

}  // namespace fernapp
