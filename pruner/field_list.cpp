#include "pruner/field_list.hpp"

#include "app/program.hpp"
#include "dosfile/atomic_write.hpp"
#include "dosfile/file_name.hpp"
#include "failure/failure.hpp"

namespace fernapp {

namespace {

constexpr int blank = ' ';
constexpr int tab = '\t';
constexpr int cr = '\r';
constexpr int lf = '\n';
constexpr int quote = '"';
constexpr int comma = ',';

// The next byte, with Ctrl-Z and everything after it never read.
int peek_byte(InputFile& file) {
    const int c = file.peek();
    return c == end_of_file_mark ? InputFile::end : c;
}

int get_byte(InputFile& file) {
    const int c = peek_byte(file);
    if (c != InputFile::end) file.get();
    return c;
}

void collect(std::string& text, int c, std::size_t& collected) {
    text += static_cast<char>(c);
    if (++collected >= max_item_length) raise_failure(illegal_function_call);
}

std::string read_quoted_item(InputFile& file) {
    get_byte(file);  // the opening quote
    std::size_t collected = 1;
    std::string text;
    for (;;) {
        const int c = get_byte(file);
        if (c == InputFile::end || c == quote) break;
        if (c == 0) continue;
        collect(text, c, collected);
    }
    while (peek_byte(file) == blank) get_byte(file);
    const int next = peek_byte(file);
    if (next == comma) {
        get_byte(file);
    } else if (next == cr) {
        get_byte(file);
        if (peek_byte(file) == lf) get_byte(file);
    }
    return text;
}

std::string read_unquoted_item(InputFile& file) {
    std::string text;
    std::size_t collected = 0;
    for (;;) {
        const int c = peek_byte(file);
        if (c == InputFile::end) break;
        get_byte(file);
        if (c == comma) break;
        if (c == cr) {
            if (peek_byte(file) == lf) get_byte(file);
            break;
        }
        if (c == lf) {
            // Line feeds do not end an item; a CR right after them is dropped too.
            while (peek_byte(file) == lf) get_byte(file);
            if (peek_byte(file) == cr) get_byte(file);
            continue;
        }
        if (c == 0) continue;
        collect(text, c, collected);
    }
    std::size_t first = 0;
    while (first < text.size() && (text[first] == blank || text[first] == tab)) ++first;
    std::size_t last = text.size();
    while (last > first && text[last - 1] == blank) --last;
    std::string item = text.substr(first, last - first);
    if (!item.empty() && item.front() == quote) {
        const std::size_t close = item.find(static_cast<char>(quote), 1);
        item = item.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    return item;
}

}  // namespace

bool at_end_of_file(InputFile& file) {
    return peek_byte(file) == InputFile::end;
}

std::string read_text_item(InputFile& file) {
    while (peek_byte(file) == blank) get_byte(file);
    const int first = peek_byte(file);
    if (first == InputFile::end) raise_failure(input_past_end);
    return first == quote ? read_quoted_item(file) : read_unquoted_item(file);
}

int read_field_list(InputFile& file, FieldList& fields) {
    int p = 1;
    for (;;) {
        if (p > field_list_size) break;
        if (at_end_of_file(file)) break;
        fields.field[p] = read_text_item(file);
        if (p > 2 && fields.field[p].empty() && fields.field[p - 1].empty()) break;
        ++p;
    }
    return p - 2;
}

std::string node_assignment_bytes(const FieldList& fields, int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) {
        out += fields.field[i];
        out += i < count ? "," : "\r\n";
    }
    return out;
}

int load_field_list(Program& p, FieldList& fields) {
    int count;
    {
        // The typed name is DOS text; the file's name on disk is in the locale's charset.
        InputFile file =
            InputFile::open(p.settings.name_on_disk(resolve_file_name(p.record.file_name)));
        count = read_field_list(file, fields);
    }  // closed before anything is shown
    // Every field and every comma is a write of its own, so each one moves
    // whole to the next row when it does not fit.
    for (int i = 1; i <= count; ++i) {
        if (i < count) {
            p.console.write(fields.field[i]);
            p.console.write(",");
        } else {
            p.console.write_line(fields.field[i]);
        }
    }
    return count;
}

void write_node_assignment_file(const FieldList& fields, int count, const Settings& settings) {
    const std::string path =
        settings.name_on_disk(resolve_file_name("app" + fields.field[2] + ".txt"));
    write_file_atomically(path, node_assignment_bytes(fields, count), 0666, true);
}

}  // namespace fernapp
