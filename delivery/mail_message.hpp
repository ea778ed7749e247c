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
    // From is left to sendmail, the local account; the applicant's address,
    // when it is a plain one, is where answers go.
    std::string reply_to;
    std::string subject;
    std::string body;
    std::string attachment_name;
    std::string message_id;  // without the angle brackets; empty: none
    // The texts are UTF-8; the record's DOS characters are turned into theirs.
};

// A plain mailbox address, local@domain: a dot-atom local part of at most 64
// characters, a domain of labels (letters, digits, inner hyphens), nothing
// that a mail reader would decode as an encoded word ("=?", "?="), no
// blanks, quotes, brackets or anything else that could start another header
// field.
bool looks_like_mail_address(std::string_view text);

// The record's text in UTF-8: every byte as its DOS glyph, so control codes
// become harmless symbols.
std::string dos_text_as_utf8(std::string_view text);

// The fields of the message for the application file named `file_name`
// (UTF-8: the name it has on disk), to `coordinator_email`, which the
// caller has checked. No Message-ID yet.
MailFields mail_fields(const ApplicationRecord& record, std::string_view coordinator_email,
                       std::string_view file_name);

// A new Message-ID: random bytes in hexadecimal at the host's name (one
// that cannot stand in an address gives way to "localhost").
std::string new_message_id();

// Whether a header's text goes out as encoded words only: anything but
// printable ASCII, a word that a reader would take for an encoded word
// ("=?...?="), or a line longer than 78 characters once named. Encoded, it
// decodes to exactly the text.
bool needs_encoded_words(std::string_view header_name, std::string_view text);

// The UTF-8 `text` as the raw value of the header `header_name`: encoded
// words (base64) of at most 75 characters, each on a line of at most 78,
// never splitting a character.
std::string encoded_words(std::string_view header_name, std::string_view text);

// The whole message as sendmail takes it (LF line ends): a text part with
// the body and the file's bytes attached as text/plain; charset=IBM437,
// base64-encoded so that its line ends arrive as written, its name an
// RFC 2231 parameter in UTF-8. Throws DeliveryError when GMime cannot be
// loaded.
std::string mime_message(const MailFields& fields, std::string_view attachment,
                         std::chrono::system_clock::time_point date);

}  // namespace fernapp
