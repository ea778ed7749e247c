// The application record: every answer and derived value of one run. It lives
// for the whole run and is the only state passed from one step to the next.
#pragma once

#include <string>

namespace fernapp {

struct ApplicationRecord {
    std::string network_name;
    std::string blank_line;
    std::string file_name;
    std::string board_name;
    std::string city;
    std::string state;
    std::string sysop_first;
    std::string sysop_last;
    std::string phone;
    std::string max_bps;
    float review_choice = 0;
    std::string answer;
    std::string flag_cm;
    std::string flag_mo;
    std::string mailer_flag;
    std::string flag_v32;
    std::string flag_v32b;
    std::string flag_v42;
    std::string flag_v42b;
    std::string flag_vfc;
    std::string flag_v34;
    std::string flag_mnp;
    std::string bbs_software;
    std::string mail_tosser;
    std::string bbs_hours;
    std::string voice_phone;
    std::string sex;
    std::string birthday;
    std::string fido_node;
    std::string call_ld;
    std::string areamgr_pw;
    std::string transx_addr;
    std::string desires_ftp;
    std::string email_addr;
    std::string bbs_url;
    std::string node_number;
    std::string sysop_field;
    std::string place_field;
    std::string nodelist_line;
};

}  // namespace fernapp
