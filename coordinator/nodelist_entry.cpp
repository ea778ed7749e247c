#include "coordinator/nodelist_entry.hpp"

#include <algorithm>
#include <array>

namespace fernapp {

namespace {

// The keywords of FTS-5000; the empty one is a plain node.
constexpr std::array<std::string_view, 8> keywords = {"",    "Zone", "Region", "Host",
                                                      "Hub", "Pvt",  "Hold",   "Down"};

// The speeds a nodelist line may give (field 7).
constexpr std::array<std::string_view, 10> speeds = {"300",   "1200",  "2400",  "4800",  "9600",
                                                     "14400", "16800", "19200", "28800", "33600"};

enum class Value { none, optional };

struct FlagRule {
    std::string_view name;
    Value value;  // whether ":value" may follow, as in IBN:24554
};

// The flags of FTS-5001, spelt as it spells them; they are compared apart
// from case (V32b and V32B are one flag). Txy, #nn, !nn and userflags are
// rules of their own below.
constexpr FlagRule flag_rules[] = {
    // Operating conditions
    {"CM", Value::none},
    {"ICM", Value::none},
    {"MO", Value::none},
    {"LO", Value::none},
    {"MN", Value::none},
    // Modems and error correction
    {"V21", Value::none},
    {"V22", Value::none},
    {"V29", Value::none},
    {"V32", Value::none},
    {"V32B", Value::none},
    {"V32T", Value::none},
    {"V33", Value::none},
    {"V34", Value::none},
    {"V42", Value::none},
    {"V42B", Value::none},
    {"MNP", Value::none},
    {"H96", Value::none},
    {"HST", Value::none},
    {"H14", Value::none},
    {"H16", Value::none},
    {"MAX", Value::none},
    {"PEP", Value::none},
    {"CSP", Value::none},
    {"ZYX", Value::none},
    {"VFC", Value::none},
    {"Z19", Value::none},
    {"V90C", Value::none},
    {"V90S", Value::none},
    {"X2C", Value::none},
    {"X2S", Value::none},
    // ISDN
    {"ISDN", Value::none},
    {"V110L", Value::none},
    {"V110H", Value::none},
    {"V120L", Value::none},
    {"V120H", Value::none},
    {"X75", Value::none},
    // Mailer capabilities
    {"XA", Value::none},
    {"XB", Value::none},
    {"XC", Value::none},
    {"XP", Value::none},
    {"XR", Value::none},
    {"XW", Value::none},
    {"XX", Value::none},
    // Internet
    {"IBN", Value::optional},
    {"IFC", Value::optional},
    {"IFT", Value::optional},
    {"ITN", Value::optional},
    {"IVM", Value::optional},
    {"IP", Value::optional},
    {"INA", Value::optional},
    {"IEM", Value::optional},
    {"IMI", Value::optional},
    {"ISE", Value::optional},
    {"ITX", Value::optional},
    {"IUC", Value::optional},
    // Other
    {"ENC", Value::none},
    {"NC", Value::none},
    {"NEC", Value::none},
    {"REC", Value::none},
    {"ZEC", Value::none},
    {"PING", Value::none},
    {"SDS", Value::none},
    {"SMH", Value::none},
    {"RPK", Value::none},
    {"NPK", Value::none},
    {"K12", Value::none},
    {"GUUCP", Value::none},
};

// The fields before the flags, as a fault names them.
constexpr std::array<std::string_view, 7> field_names = {
    "keyword", "node number", "name", "location", "sysop", "phone", "speed"};
constexpr std::size_t fixed_fields = field_names.size();

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Printable ASCII without the blank, which a nodelist writes as "_".
bool is_nodelist_character(char c) {
    return c > ' ' && c <= '~';
}

// Digits in groups joined by single hyphens (1-555-555-0123), or -Unpublished-.
bool is_phone(std::string_view phone) {
    if (phone == "-Unpublished-") return true;
    if (phone.empty() || phone.front() == '-' || phone.back() == '-') return false;
    char previous = '-';
    for (char c : phone) {
        if (c == '-' ? previous == '-' : !is_digit(c)) return false;
        previous = c;
    }
    return true;
}

// T and two letters of A to X (an online time), or # or ! and an hour.
bool is_time_flag(std::string_view flag) {
    auto hour_letter = [](char c) { return (c >= 'A' && c <= 'X') || (c >= 'a' && c <= 'x'); };
    if (flag.size() == 3 && flag[0] == 'T') return hour_letter(flag[1]) && hour_letter(flag[2]);
    if (flag.size() == 3 && (flag[0] == '#' || flag[0] == '!') && is_digit(flag[1]) &&
        is_digit(flag[2]))
        return (flag[1] - '0') * 10 + (flag[2] - '0') < 24;
    return false;
}

bool is_known_flag(std::string_view flag) {
    if (is_time_flag(flag)) return true;
    const std::size_t colon = flag.find(':');
    const std::string_view name = flag.substr(0, colon);
    for (const FlagRule& rule : flag_rules) {
        if (!same_apart_from_case(name, rule.name)) continue;
        if (colon == std::string_view::npos) return true;
        return rule.value == Value::optional && colon + 1 < flag.size();
    }
    return false;
}

std::string quoted_field(std::size_t index, std::string_view text) {
    const std::string_view name = index < fixed_fields ? field_names[index] : "flag";
    return std::string(name) + " " + std::string(text);
}

}  // namespace

std::vector<std::string_view> nodelist_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

bool same_apart_from_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return upper(x) == upper(y); });
}

std::optional<std::string_view> nodelist_keyword(std::string_view field) {
    for (std::string_view keyword : keywords)
        if (same_apart_from_case(field, keyword)) return keyword;
    return std::nullopt;
}

bool opens_block(std::string_view keyword) {
    return keyword == "Zone" || keyword == "Region" || keyword == "Host";
}

std::optional<int> nodelist_number(std::string_view field) {
    if (field.empty() || field.size() > 5) return std::nullopt;
    int value = 0;
    for (char c : field) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > max_nodelist_number) return std::nullopt;
    return value;
}

std::string node_entry_fault(std::string_view line) {
    std::vector<std::string_view> fields = nodelist_fields(line);
    // A comma may end the line when no flag follows the speed.
    if (fields.size() == fixed_fields + 1 && fields.back().empty()) fields.pop_back();
    if (fields.size() < fixed_fields)
        return "the entry has " + std::to_string(fields.size()) +
               (fields.size() == 1 ? " field" : " fields") + ", a nodelist entry " +
               std::to_string(fixed_fields) + " or more";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        for (char c : fields[i]) {
            if (is_nodelist_character(c)) continue;
            const std::string_view name = i < fixed_fields ? field_names[i] : "a flag";
            return std::string(name) + " holds " +
                   (c == ' ' ? std::string("a blank") : std::string("a character")) +
                   " a nodelist line cannot hold";
        }
    }
    const auto keyword = nodelist_keyword(fields[0]);
    if (!keyword) return "keyword " + std::string(fields[0]) + " is not a nodelist keyword";
    if (opens_block(*keyword))
        return "keyword " + std::string(*keyword) + " begins a block, not a node";
    const auto number = nodelist_number(fields[1]);
    if (!number || *number == 0)
        return "node number " + std::string(fields[1]) + " is not a number from 1 to " +
               std::to_string(max_nodelist_number);
    for (std::size_t i = 2; i < 5; ++i)
        if (fields[i].empty()) return "the " + std::string(field_names[i]) + " is empty";
    if (!is_phone(fields[5]))
        return quoted_field(5, fields[5]) + " is neither digits joined by - nor -Unpublished-";
    if (std::find(speeds.begin(), speeds.end(), fields[6]) == speeds.end())
        return quoted_field(6, fields[6]) + " is not a nodelist speed";
    // After a lone U, every flag is a userflag; so is one that begins with U.
    bool userflags = false;
    for (std::size_t i = fixed_fields; i < fields.size(); ++i) {
        const std::string_view flag = fields[i];
        if (flag.empty()) return "a flag is empty";
        if (userflags) continue;
        if (flag == "U") {
            userflags = true;
            continue;
        }
        if (flag.front() == 'U' || is_known_flag(flag)) continue;
        return quoted_field(i, flag) + " is not a nodelist flag";
    }
    return {};
}

}  // namespace fernapp
