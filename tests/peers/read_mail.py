#!/usr/bin/python3
"""Reads a stored message with Python's email package, as a mail reader would.

read_mail.py MESSAGE ATTACHMENT prints the To, From and Subject fields, then
for the one attachment its file name, content type, charset and transfer
encoding, one to a line, then the plain-text body; the attachment's decoded
bytes go to the file ATTACHMENT.
"""
import email
import email.policy
import sys


def main():
    with open(sys.argv[1], "rb") as stored:
        message = email.message_from_binary_file(stored, policy=email.policy.default)
    attachments = list(message.iter_attachments())
    if len(attachments) != 1:
        sys.exit("%d attachments" % len(attachments))
    attachment = attachments[0]
    with open(sys.argv[2], "wb") as out:
        out.write(attachment.get_payload(decode=True))
    for value in (message["To"], message["From"], message["Subject"],
                  attachment.get_filename(), attachment.get_content_type(),
                  attachment.get_content_charset(), attachment["Content-Transfer-Encoding"]):
        print("" if value is None else value)
    print(message.get_body(("plain",)).get_content(), end="")


if __name__ == "__main__":
    main()
