#!/usr/bin/python3
"""Reads a stored message with Python's email package, as a mail reader would.

read_mail.py MESSAGE ATTACHMENT first parses the message with
email.policy.strict, which fails on any defect it finds, then prints the To,
From, Reply-To, Subject and Message-ID fields as decoded, then for the one
attachment its file name, content type, charset and transfer encoding, one
to a line, then the plain-text body; the attachment's decoded bytes go to the
file ATTACHMENT. A control character in a field is printed as <U+XXXX>, so
that no decoded field can end its line or reach the terminal.
"""
import email
import email.policy
import sys
import unicodedata


def shown(value):
    if value is None:
        return ""
    return "".join("<U+%04X>" % ord(c) if unicodedata.category(c) == "Cc" else c
                   for c in str(value))


def main():
    # Any defect (a malformed encoded word, a header it cannot parse) raises.
    with open(sys.argv[1], "rb") as stored:
        strict = email.message_from_binary_file(stored, policy=email.policy.strict)
    for name in ("To", "From", "Reply-To", "Subject", "Message-ID"):
        strict[name]
    with open(sys.argv[1], "rb") as stored:
        message = email.message_from_binary_file(stored, policy=email.policy.default)
    attachments = list(message.iter_attachments())
    if len(attachments) != 1:
        sys.exit("%d attachments" % len(attachments))
    attachment = attachments[0]
    with open(sys.argv[2], "wb") as out:
        out.write(attachment.get_payload(decode=True))
    for value in (message["To"], message["From"], message["Reply-To"], message["Subject"],
                  message["Message-ID"], attachment.get_filename(),
                  attachment.get_content_type(), attachment.get_content_charset(),
                  attachment["Content-Transfer-Encoding"]):
        print(shown(value))
    print(message.get_body(("plain",)).get_content(), end="")


if __name__ == "__main__":
    main()
