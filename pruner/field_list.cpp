#include "pruner/field_list.hpp"

#include "dosfile/atomic_write.hpp"
#include "dosfile/file_name.hpp"
#include "failure/failure.hpp"
#include "session/program.hpp"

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

// The bytes of the file that one item takes, up to the one that ends it: the
// blanks before it, its characters, and the NUL and LF bytes that the rules
// drop all count, so that no file, however large or sparse, keeps one item
// reading for longer than its bound.
class ItemReader {
  public:
    explicit ItemReader(InputFile& file) : file_(file) {}

    int peek() { return peek_byte(file_); }
    // Takes a byte of the item.
    int get() {
        const int c = peek_byte(file_);
        if (c == InputFile::end) return c;
        if (++consumed_ > max_item_length) raise_failure(illegal_function_call);
        file_.get();
        return c;
    }
    // Takes the comma, CR or LF that ends the item.
    void take_end() { file_.get(); }

    // Adds a character to the item's text; an item must stay shorter than the bound.
    void collect(std::string& text, int c) {
        text += static_cast<char>(c);
        count_collected();
    }
    void count_collected() {
        if (++collected_ >= max_item_length) raise_failure(illegal_function_call);
    }

  private:
    InputFile& file_;
    std::size_t consumed_ = 0;
    std::size_t collected_ = 0;
};

std::string read_quoted_item(ItemReader& in) {
    in.get();  // the opening quote, which counts as collected
    in.count_collected();
    std::string text;
    for (;;) {
        const int c = in.get();
        if (c == InputFile::end || c == quote) break;
        if (c == 0) continue;
        in.collect(text, c);
    }
    while (in.peek() == blank) in.get();
    const int next = in.peek();
    if (next == comma) {
        in.take_end();
    } else if (next == cr) {
        in.take_end();
        if (in.peek() == lf) in.take_end();
    }
    return text;
}

std::string read_unquoted_item(ItemReader& in) {
    std::string text;
    for (;;) {
        const int c = in.peek();
        if (c == InputFile::end) break;
        if (c == comma) {
            in.take_end();
            break;
        }
        if (c == cr) {
            in.take_end();
            if (in.peek() == lf) in.take_end();
            break;
        }
        in.get();
        if (c == lf) {
            // Line feeds do not end an item; a CR right after them is dropped too.
            while (in.peek() == lf) in.get();
            if (in.peek() == cr) in.get();
            continue;
        }
        if (c == 0) continue;
        in.collect(text, c);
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
    ItemReader in(file);
    while (in.peek() == blank) in.get();
    const int first = in.peek();
    if (first == InputFile::end) raise_failure(input_past_end);
    return first == quote ? read_quoted_item(in) : read_unquoted_item(in);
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

namespace {

// The rest of the file, after its fields; a failure to read it is kept
// as its message, never raised.
void read_details(InputFile& file, ApplicationDetails& details) {
    details = {};
    try {
        for (int c;
             details.bytes.size() < max_application_details && (c = file.get()) != InputFile::end;)
            details.bytes += static_cast<char>(c);
    } catch (const Failure& failure) {
        details.error = failure_message(failure.number);
    }
}

}  // namespace

int load_field_list(Program& p, FieldList& fields, ApplicationDetails* details) {
    int count;
    {
        // The typed name is DOS text; the file's name on disk is in the locale's charset.
        InputFile file = InputFile::open(p.settings.disk_path(p.record.file_name));
        // Break is looked for between reads, as between statements.
        file.set_read_check([&p] { p.console.check_break(); });
        count = read_field_list(file, fields);
        if (details) read_details(file, *details);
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

WrittenFile write_node_assignment_file(const FieldList& fields, int count,
                                       const Settings& settings) {
    WrittenFile file;
    file.dos_name = "app" + fields.field[2] + ".txt";
    file.bytes = node_assignment_bytes(fields, count);
    WriteOptions options;
    options.mode = 0666;
    options.apply_umask = true;
    options.keep_existing_mode = true;
    file.disk_name =
        write_file_beneath(settings.disk_path(file.dos_name), file.bytes, options).name;
    return file;
}

}  // namespace fernapp
