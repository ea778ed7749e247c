#include "form/application_file.hpp"

#include "dosfile/atomic_write.hpp"
#include "dosfile/file_name.hpp"

namespace fernapp {

namespace {

struct FlagRule {
    std::string ApplicationRecord::*field;
    // Added when the field is longer than this other field (or than `at_least` - 1).
    std::string ApplicationRecord::*longer_than;
    std::size_t at_least;
};

using R = ApplicationRecord;

// The nodelist flags in their order; of each pair the second is added only
// while the first is empty.
const FlagRule flag_rules[] = {
    {&R::flag_cm, nullptr, 2},        {&R::flag_mo, nullptr, 2},
    {&R::mailer_flag, nullptr, 0},    {&R::flag_v32b, nullptr, 1},
    {&R::flag_v32, &R::flag_v32b, 0}, {&R::flag_v42b, nullptr, 1},
    {&R::flag_v42, &R::flag_v42b, 0}, {&R::flag_v34, nullptr, 1},
    {&R::flag_vfc, &R::flag_v34, 0},  {&R::flag_mnp, nullptr, 1},
};

constexpr std::string_view crlf = "\r\n";

// The name with its last part (after the last "/" or "\\") the `number`th
// other name of the same DOS form.
std::string numbered_file_name(const std::string& name, int number) {
    const std::size_t separator = name.find_last_of("/\\");
    const std::size_t last = separator == std::string::npos ? 0 : separator + 1;
    return name.substr(0, last) + numbered_name(name.substr(last), number);
}

}  // namespace

void derive_application_fields(ApplicationRecord& r) {
    r.node_number = "999";
    r.file_name = r.sysop_last.substr(0, 6) + ".app";
    r.sysop_field = r.sysop_first + "_" + r.sysop_last;
    r.place_field = r.city + "_" + r.state;
    r.nodelist_line = "," + r.node_number + "," + r.board_name + "," + r.place_field + "," +
                      r.sysop_field + "," + r.phone + "," + r.max_bps;
    for (const FlagRule& rule : flag_rules) {
        const std::string& flag = r.*rule.field;
        const bool passes = rule.longer_than ? flag.size() > (r.*rule.longer_than).size()
                                             : flag.size() >= rule.at_least;
        if (passes) r.nodelist_line += "," + flag;
    }
}

std::string application_file_bytes(const ApplicationRecord& r) {
    std::string out;
    auto line = [&out](std::string_view label, std::string_view value, std::string_view tail = "") {
        out.append(label).append(value).append(tail).append(crlf);
    };
    line(r.nodelist_line, "");
    line("\r", "");
    line("", "");
    line("Name:  --    : ", r.sysop_first + " " + r.sysop_last);
    line("Voice #      : ", r.voice_phone);
    line("Sex          : ", r.sex);
    line("Birthday     : ", r.birthday, "\r");
    line("BBS Software : ", r.bbs_software, "\r");
    line("Mail tosser  : ", r.mail_tosser);
    line("BBS Hours    : ", r.bbs_hours);
    line("FIDO Node    : ", r.fido_node);
    line("Call LD?     : ", r.call_ld);
    line("Areamgr PW   : ", r.areamgr_pw);
    line("Transx addr  : ", r.transx_addr);
    line("Desires FTP? : ", r.desires_ftp);
    line("Email addr   : ", r.email_addr);
    line("BBS Url addr : ", r.bbs_url);
    return out;
}

WrittenFile application_file_in_memory(ApplicationRecord& record) {
    derive_application_fields(record);
    WrittenFile file;
    file.bytes = application_file_bytes(record);
    file.dos_name = record.file_name;
    return file;
}

WrittenFile write_application_file(ApplicationRecord& record, const Settings& settings) {
    derive_application_fields(record);
    // The name on disk is in the locale's charset, so that the name the
    // completion screen shows is one a shell can type; the contents stay DOS.
    WriteOptions options;
    // The file holds the areamgr password: readable by its owner only, or
    // by the coordinator's group where one is given.
    options.mode = settings.file_group ? 0640 : 0600;
    if (settings.file_group) options.group = *settings.file_group;
    options.claim_free_name = settings.claim_free_name;
    // On a server the spool is one directory: what lands is named by its
    // name alone, the one the server is told.
    options.top_level_only = settings.hosted;
    WrittenFile file;
    file.bytes = application_file_bytes(record);
    const WriteResult written =
        write_file_beneath(settings.disk_path(record.file_name), file.bytes, options);
    // The completion screen shows the name the file took.
    if (written.number > 0) record.file_name = numbered_file_name(record.file_name, written.number);
    file.dos_name = record.file_name;
    file.disk_name = written.name;
    return file;
}

}  // namespace fernapp
