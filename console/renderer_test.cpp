/*
 * Plays the renderer's bytes on a terminal kept in memory and compares the picture there with the
 * screen model, cell by cell. The tests edit a Screen, directly or through a LineEditor, call for
 * an update and then look at the cells, the cursor or the cost in bytes and colour sequences.
 * Renderer and fake terminal both carry state from one update to the next, so the terminal must be
 * given each update's bytes, in order. Whatever it does not understand is collected as text rather
 * than ignored. The last test does the same with random edits on several kinds of terminal.
 */
#include "console/renderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.hpp"
#include "console/line_editor.hpp"
#include "support/screen_sequences.hpp"

namespace fernapp {
namespace {

// A small terminal that understands exactly what an ANSI terminal with
// auto-margins off and back-colour erase would do with the renderer's bytes.
// It writes down every byte that it would not show or act on.
class FakeTerminal {
  public:
    struct Shown {
        char32_t glyph = U' ';
        int fg = 7;  // ANSI numbers: 0-15
        int bg = 0;  // 0-7
        bool blink = false;
        // Kept apart from the foreground number; difference() joins the two where bold stands for
        // a bright colour.
        bool bold = false;
    };

    FakeTerminal() { erase(1, 1, screen_rows, screen_columns); }

    // Cursor, colours and cells carry over from call to call, but the bytes are split into tokens
    // afresh each time, so an update must end on a whole sequence.
    void run(const std::string& bytes) {
        for (const screen_text::Token& token : screen_text::read_tokens(bytes)) {
            switch (token.kind) {
                case screen_text::Piece::character:
                    text(token);
                    break;
                case screen_text::Piece::control:
                    stray.push_back("raw control byte " + std::to_string(token.code));
                    break;
                case screen_text::Piece::csi:
                    csi(token);
                    break;
                case screen_text::Piece::escape:
                    // The keypad modes are all it knows.
                    if (!token.intermediates.empty() || (token.final != '=' && token.final != '>'))
                        stray.push_back("ESC " + std::string(token.bytes.substr(1)));
                    break;
                case screen_text::Piece::string:
                    stray.push_back("string sequence ESC " + std::string(1, token.final));
                    break;
                case screen_text::Piece::broken:
                    stray.push_back("broken sequence " + std::string(token.bytes.substr(1)));
                    break;
            }
        }
    }

    // Fills every cell with a mark, as if something else had written there.
    void scribble() {
        // Only the cells change, not the cursor or the colours in force. A cell the renderer then
        // leaves out keeps its '#' and shows up in difference(), even where the model has a blank.
        for (auto& row : cells_)
            for (auto& c : row) c = Shown{U'#', 2, 5, true, true};
    }

    // Row and column count from 1, as in Screen; nothing checks the range.
    const Shown& cell(int row, int col) const { return cells_[row - 1][col - 1]; }
    int row = 1, col = 1;
    bool cursor_visible = true;
    std::vector<std::string> stray;

  private:
    void csi(const screen_text::Token& t) {
        const std::string_view params = t.parameters;
        const std::string_view middle = t.intermediates;
        const char final = t.final;
        if (t.is_csi('H')) {
            row = std::max(1, t.number(0, 1));
            col = std::max(1, t.number(1, 1));
        } else if (std::string("ABCDGd").find(final) != std::string::npos && middle.empty() &&
                   t.private_marker == 0) {
            // A count of 0 is taken as 1, and moves stop at the edges: from column 78, five to the
            // right ends in column 80.
            const int count = std::max(1, t.number(0, 1));
            if (final == 'A') row = std::max(1, row - count);
            if (final == 'B') row = std::min(screen_rows, row + count);
            if (final == 'C') col = std::min(screen_columns, col + count);
            if (final == 'D') col = std::max(1, col - count);
            if (final == 'G') col = std::min(screen_columns, count);
            if (final == 'd') row = std::min(screen_rows, count);
        } else if (t.is_csi('X')) {
            // Blanks the given number of cells from the cursor on without moving it. At column 78
            // a count of 10 would reach 87, so it is cut to 80.
            erase(row, col, row, std::min(screen_columns, col + std::max(1, t.number(0, 1)) - 1));
        } else if (final == 'J' && params == "2") {
            // The cursor stays where it is. The renderer counts on row 1, column 1 after its
            // clear, so another sequence has to bring the cursor there.
            erase(1, 1, screen_rows, screen_columns);
        } else if (final == 'K' && params.empty()) {
            // Erases from the cursor's own cell to the end of the row; draw_row uses this for a
            // blank tail.
            erase(row, col, row, screen_columns);
        } else if (t.is_csi('m')) {
            sgr(t.numbers);
        } else if ((final == 'h' || final == 'l') && params == "?25") {
            cursor_visible = final == 'h';
        } else if ((final == 'h' || final == 'l') && (params == "?7" || params == "?1")) {
        } else if (final == 'q' && middle == " ") {
        } else {
            // The auto-margin and ?1 modes and the cursor shape are let through above without
            // effect; what is left, such as a K with a parameter, counts as stray.
            stray.push_back("unknown CSI " + std::string(t.bytes.substr(2)));
        }
    }

    // Only what the renderer writes on an ANSI terminal: reset, bold, blink,
    // the eight colours and the bright foregrounds.
    void sgr(const std::vector<int>& numbers) {
        // An omitted number means 0, the reset. The numbers are only checked here; the whole list
        // is applied after the loop.
        for (const int n : numbers) {
            const int p = n == screen_text::omitted ? 0 : n;
            if (!(p == 0 || p == 1 || p == 5 || (p >= 30 && p <= 37) || (p >= 90 && p <= 97) ||
                  (p >= 40 && p <= 47)))
                stray.push_back("unknown SGR " + std::to_string(p));
        }
        screen_text::apply_sgr(numbers, pen_);
        // The terminal's own colours: light grey on black.
        attrs_.fg = pen_.fg == screen_text::default_colour ? 7 : pen_.fg;
        attrs_.bg = pen_.bg == screen_text::default_colour ? 0 : pen_.bg;
        attrs_.bold = pen_.bold;
        attrs_.blink = pen_.blink;
    }

    // The first row starts at c1 and later rows at column 1, but each row ends at c2, so a span of
    // several rows needs the last column there. Erased cells take the background in force and
    // never blink: this is back-colour erase.
    void erase(int r1, int c1, int r2, int c2) {
        for (int r = r1; r <= r2; ++r)
            for (int c = (r == r1 ? c1 : 1); c <= c2; ++c)
                cells_[r - 1][c - 1] = Shown{U' ', attrs_.fg, attrs_.bg, false, false};
    }

    // One UTF-8 character at the cursor; the cursor stays in column 80.
    void text(const screen_text::Token& t) {
        if (t.malformed) {
            stray.push_back("malformed UTF-8 byte " +
                            std::to_string(static_cast<unsigned char>(t.bytes[0])));
            return;
        }
        const char32_t code = t.code;
        // Noted, but still drawn, so the cell comparison goes on as usual.
        if (code >= 0x80 && code < 0xA0) stray.push_back("C1 control " + std::to_string(code));
        Shown shown = attrs_;
        shown.glyph = code;
        // The H sequence is bounded only from below, so a position past the edge can get this far.
        if (row < 1 || row > screen_rows || col < 1 || col > screen_columns) {
            stray.push_back("text off the screen");
            return;
        }
        cells_[row - 1][col - 1] = shown;
        // In column 80 the cursor stays, and the next character would overwrite this one. The
        // renderer counts its position as unknown there and sends a move before it writes again.
        if (col < screen_columns) ++col;
    }

    // The pen gathers the effect of successive SGR sequences and may hold "default" as a colour.
    // attrs_ is worked out from it with real colour numbers and is what text and erased cells are
    // given.
    screen_text::Pen pen_;
    Shown attrs_;
    std::array<std::array<Shown, screen_columns>, screen_rows> cells_;
};

// DOS colour numbers to ANSI ones.
int ansi(int dos) {
    // Bit 8, the bright half, is kept as it is: 9 is 1 plus 8 and gives 4 + 8 = 12. The table is
    // separate from the renderer's, so a slip in either one shows as a difference.
    constexpr int map[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return map[dos & 7] + (dos & 8);
}

// The first cell where the fake terminal does not show the screen, or "".
std::string difference(const FakeTerminal& term, const Screen& s, int rows = 25, bool utf8 = true) {
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= screen_columns; ++c) {
            const Cell& want = s.cell(r, c);
            const FakeTerminal::Shown& got = term.cell(r, c);
            // The glyph expected depends on the charset the renderer was given, so utf8 must match
            // it.
            const char32_t glyph =
                utf8 ? cp437_glyph(want.ch) : static_cast<char32_t>(cp437_ascii(want.ch));
            const bool blank = glyph == U' ';
            // On an 8-colour terminal bold stands for the bright half.
            const int fg = got.fg < 8 && got.bold ? got.fg + 8 : got.fg;
            // A blank shows only its background, so its foreground and blink are not compared.
            // With 8 colours, DOS 14 arrives as ANSI 3 in bold, counted as 11, which is ansi(14).
            const bool same = got.glyph == glyph && got.bg == ansi(want.bg) &&
                              (blank || (fg == ansi(want.fg) && got.blink == want.blink));
            if (!same)
                return "row " + std::to_string(r) + " column " + std::to_string(c) + ": shows U+" +
                       std::to_string(got.glyph) + " fg " + std::to_string(got.fg) + " bg " +
                       std::to_string(got.bg) + (got.blink ? " blinking" : "") + ", model has " +
                       std::to_string(want.ch) + " fg " + std::to_string(want.fg) + " bg " +
                       std::to_string(want.bg) + (want.blink ? " blinking" : "");
        }
    return "";
}

// Empty when nothing was stray. Tests compare it with "", so a failure prints the whole list.
std::string strays(const FakeTerminal& term) {
    std::string out;
    for (const auto& s : term.stray) out += s + "; ";
    return out;
}

// How many SGR sequences (ESC [ ... m) a piece of output holds.
int sgr_count(const std::string& out) {
    // Counts tokens, not letters, so an 'm' in the text does not count, and a sequence with
    // several numbers counts once.
    int count = 0;
    for (const screen_text::Token& token : screen_text::read_tokens(out))
        count += token.is_csi('m') ? 1 : 0;
    return count;
}

class RendererTest : public ::testing::Test {
  protected:
    // Renders the screen and plays the bytes on the fake terminal.
    std::string show(int rows = 25, bool final = false) {
        // Keeps the renderer's shadow and the terminal in step: bytes taken from the renderer but
        // not played would leave the shadow ahead. The bytes are returned for checks on their
        // cost.
        std::string out = renderer.update(s, rows, final);
        term.run(out);
        return out;
    }

    // An identification-like screen, with a read waiting in the first field.
    void identification_screen() {
        s.set_colours(14, 0);
        s.write("              ");
        s.write("Fernwire");
        s.write_line(",  An Application Program");
        s.set_colours(11, 0);
        s.write_line("Written By Tamsel");
        s.set_colours(9, 0);
        s.write_line("");
        s.write_line("");
        for (const char* label :
             {"BBS Name         ", "City Located at  ", "State (Prov or Country)",
              "Sysop First Name ", "Sysop last Name  ", "BBS Phone Number ", "Maximum BPS Rate "})
            s.write_line(label);
        // The colours and the place must be set before the read starts: the field is at row 5,
        // column 30, beside the first label, below two lines of heading and two empty ones.
        s.set_colours(11, 0);
        s.locate(5, 30);
        editor.start();
    }

    // Members are built in this order. The renderer keeps a reference to caps, and the editor is
    // built on s, so both must come before their users.
    TerminalCaps caps = TerminalCaps::ansi(16);
    Renderer renderer{caps, Charset::utf8()};
    Screen s;
    LineEditor editor{s};
    FakeTerminal term;
};

TEST_F(RendererTest, TheFirstUpdateDrawsTheWholeScreen) {
    // The fake terminal starts out blank, which would hide a missing clear; the marks bring it
    // out.
    term.scribble();
    identification_screen();
    const std::string out = show();
    ASSERT_NE(out.find(caps.clear), std::string::npos);
    EXPECT_LT(out.find(caps.clear), out.find("Fernwire")) << "starts from a cleared terminal";
    EXPECT_EQ(difference(term, s), "");
    EXPECT_EQ(strays(term), "");
    EXPECT_TRUE(term.cursor_visible);
    EXPECT_EQ(term.row, 5);
    EXPECT_EQ(term.col, 30);
    // A title, a line and seven labels: well under two kilobytes.
    EXPECT_LT(out.size(), 2000u) << out.size() << " bytes";
}

TEST_F(RendererTest, TypingOneCharacterAtTheEndOfAFieldCostsOneByte) {
    identification_screen();
    show();
    // The update before has left the cursor in the field and the terminal in the field's colours,
    // so neither a move nor a colour sequence is due. Writing the glyph moves the cursor on, which
    // keeps the next letter just as cheap.
    editor.feed(Key::character('F'));
    const std::string first = show();
    EXPECT_EQ(first, "F") << "the field's colours were set while the read began";
    for (char c : std::string("ern")) {
        editor.feed(Key::character(static_cast<std::uint8_t>(c)));
        EXPECT_EQ(show(), std::string(1, c));
    }
    EXPECT_EQ(difference(term, s), "");
    EXPECT_EQ(term.col, 34);
}

TEST_F(RendererTest, AnUnchangedScreenCostsNothing) {
    identification_screen();
    show();
    // Drawing a row leaves the model's own cells in the shadow, so each row is found in step and
    // skipped.
    EXPECT_EQ(show(), "");
    EXPECT_EQ(show(), "");
    s.locate(20, 1);  // the cursor is hidden: moving it shows nothing
    editor.feed(Key::character(13));
    s.locate(3, 3);
    // The read has ended, so this update still has the cursor to hide; only the next one must be
    // empty.
    show();
    EXPECT_EQ(show(), "");
}

TEST_F(RendererTest, AColourChangeIsEmittedOnlyWhereColoursChange) {
    // Gets the full first redraw out of the way, so that the output below holds the changes alone.
    show();
    s.locate(3, 1);
    s.set_colours(9, 0);
    s.write("BBS Name ");
    s.set_colours(11, 0);
    s.write("Fernwire Hub");
    s.locate(4, 1);
    s.write("in the same colour");
    const std::string out = show();
    // Foreground 12 for DOS 9, then 14 for DOS 11. The background is already black, and row 4 goes
    // on in the colour row 3 ended with.
    EXPECT_EQ(sgr_count(out), 2) << "one for each colour";
    const std::size_t light_blue = out.find(caps.foreground[ansi(9)]);
    const std::size_t light_cyan = out.find(caps.foreground[ansi(11)]);
    ASSERT_NE(light_blue, std::string::npos);
    ASSERT_NE(light_cyan, std::string::npos);
    EXPECT_LT(light_blue, out.find("BBS"));
    EXPECT_LT(out.find("BBS"), light_cyan);
    EXPECT_LT(light_cyan, out.find("Fernwire"));
    EXPECT_EQ(difference(term, s), "");

    // Changing the text but not the colours costs no colour sequence.
    s.locate(3, 10);
    // Only column 21 differs, 'b' becoming 't', and the terminal is still set to colour 11 from
    // the last update.
    s.write("Fernwire Hut");
    const std::string again = show();
    EXPECT_EQ(sgr_count(again), 0) << again;
    EXPECT_EQ(difference(term, s), "");
}

TEST_F(RendererTest, BlinkingCellsGetTheBlinkAttribute) {
    show();
    s.locate(12, 1);
    // Colours from 16 up blink: 17 is colour 1 with blink.
    s.set_colours(17, 0);
    s.write("Press any key");
    s.set_colours(7, 0);
    s.write(" now");
    const std::string out = show();
    const std::size_t blink = out.find(caps.blink);
    ASSERT_NE(blink, std::string::npos);
    EXPECT_LT(blink, out.find("Press"));
    // Blink is turned off again for the cells that do not blink.
    const std::size_t off = out.find(caps.attrs_off, blink);
    ASSERT_NE(off, std::string::npos);
    EXPECT_LT(out.find("Press"), off);
    EXPECT_LT(off, out.find("now"));
    EXPECT_EQ(difference(term, s), "");
    EXPECT_TRUE(term.cell(12, 1).blink);
    // "Press any key" fills columns 1 to 13 and column 14 is a space, so 15 is the 'n' of "now".
    EXPECT_FALSE(term.cell(12, 15).blink);
}

TEST_F(RendererTest, InvalidateRedrawsEverything) {
    identification_screen();
    show();
    renderer.invalidate();
    // The shadow knows nothing of these marks. Without the invalidate above, the rows would pass
    // as in step and the marks would stay.
    term.scribble();
    const std::string out = show();
    ASSERT_NE(out.find(caps.clear), std::string::npos);
    EXPECT_LT(out.find(caps.clear), out.find("Fernwire"));
    EXPECT_EQ(difference(term, s), "");
    EXPECT_EQ(strays(term), "");
    EXPECT_EQ(term.row, 5);
    EXPECT_EQ(term.col, 30);
}

TEST_F(RendererTest, ClearingTheModelRepaintsInItsColours) {
    identification_screen();
    show();
    s.set_colours(7, 1);
    // The new background changes all 2000 cells, far past the redraw threshold of 600, so this
    // goes through a clear and not a diff.
    s.clear();
    s.write("blue");
    show();
    EXPECT_EQ(difference(term, s), "");
    EXPECT_EQ(term.cell(25, 80).bg, ansi(1));
}

TEST_F(RendererTest, ControlCodeGlyphsNeverReachTheTerminalAsControlBytes) {
    for (bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "ASCII");
        // Screen, renderer and terminal are new for each charset, so no shadow is left from the
        // other one.
        Screen all;
        // The 2000 cells run through the 256 character codes more than seven times, so each code
        // is drawn.
        for (int i = 0; i < screen_rows * screen_columns; ++i)
            all.put_cell(i / screen_columns + 1, i % screen_columns + 1,
                         static_cast<std::uint8_t>(i % 256));
        Renderer r(caps, utf8 ? Charset::utf8() : Charset::ascii());
        const std::string out = r.update(all, 25);
        FakeTerminal t;
        t.run(out);
        EXPECT_EQ(strays(t), "");
        EXPECT_EQ(difference(t, all, 25, utf8), "");
        // Every byte below 32 is an ESC that opens one of the renderer's own
        // sequences; without UTF-8 nothing above 126 is written either.
        for (unsigned char b : out) {
            if (b < 0x20) {
                ASSERT_EQ(b, 0x1B);
            }
            if (!utf8) {
                ASSERT_LT(b, 0x7F);
            }
        }
    }
}

TEST_F(RendererTest, OnlyTheShownRowsAreDrawn) {
    s.locate(25, 1);
    s.write("bottom row");
    s.locate(24, 1);
    s.write("row 24");
    // Row 25 has text in the model, but with 24 rows it must not be written.
    show(24);
    EXPECT_EQ(difference(term, s, 24), "");
    EXPECT_EQ(term.cell(25, 1).glyph, U' ');
}

TEST_F(RendererTest, AtTheEndTheCursorIsLeftWhereTheModelsStands) {
    identification_screen();
    editor.feed(Key::character('x'));
    editor.feed(Key::character(13));
    s.locate(14, 7);
    // Without final, a hidden cursor would not be moved at all.
    show(25, true);
    EXPECT_FALSE(term.cursor_visible);
    EXPECT_EQ(term.row, 14);
    EXPECT_EQ(term.col, 7);
}

// Random edits on terminals of every kind: after each update the terminal
// shows the model, cell for cell, and the cursor where the model has it.
struct TerminalKind {
    const char* name;
    // Below 16, the renderer adds bold for bright foregrounds.
    int colours;
    bool back_colour_erase;
    bool utf8;
};

void PrintTo(const TerminalKind& c, std::ostream* os) {
    *os << c.name;
}

class RandomEdits : public ::testing::TestWithParam<TerminalKind> {};

TEST_P(RandomEdits, KeepTheTerminalInStep) {
    const TerminalKind& kind = GetParam();
    TerminalCaps caps = TerminalCaps::ansi(kind.colours);
    // The fake terminal erases in the current background either way. With this off, the renderer
    // resets the colours before a clear, counts no cell as known and writes them all.
    caps.back_colour_erase = kind.back_colour_erase;
    Renderer renderer(caps, kind.utf8 ? Charset::utf8() : Charset::ascii());
    FakeTerminal term;
    term.scribble();
    Screen s;
    // The seed is fixed, so a round that fails comes up again on the next run.
    std::mt19937 random(1234);
    // Short and long runs of blanks try the rules for gaps and blank tails; the codes from 0x80 up
    // are never written over as a cheap gap, and 0x1b and 0x9b must come out as glyphs. The index
    // below is taken modulo 8, the length of both arrays.
    const char* texts[] = {"a",
                           "Fernwire",
                           "  ",
                           "1-800-555-0100",
                           "\xb0\xb1\xb2",
                           "x y z",
                           "\x1b\x9b",
                           "                        "};
    // 17 and 31 blink; 9, 11, 14 and 15 are bright without blink.
    const int colours[] = {7, 9, 11, 14, 17, 0, 15, 31};
    for (int round = 0; round < 300; ++round) {
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            s.set_colours(colours[random() % 8], static_cast<int>(random() % 3));
            s.locate(1 + static_cast<int>(random() % 25), 1 + static_cast<int>(random() % 80));
            s.write_plain(texts[random() % 8]);
        }
        if (random() % 40 == 0) s.clear();
        if (random() % 50 == 0) {
            s.locate(24, 1);
            s.line_end();
        }
        if (random() % 3 == 0)
            s.show_cursor(random() % 2 ? CursorShape::low : CursorShape::tall);
        else
            s.hide_cursor();
        const int rows = random() % 10 == 0 ? 24 : 25;
        const std::string out = renderer.update(s, rows);
        term.run(out);
        ASSERT_EQ(difference(term, s, rows, kind.utf8), "") << "round " << round;
        ASSERT_EQ(term.cursor_visible, s.cursor_visible()) << "round " << round;
        if (s.cursor_visible()) {
            // With 24 rows shown, a cursor in row 25 is held in row 24.
            ASSERT_EQ(term.row, std::min(s.cursor_row(), rows)) << "round " << round;
            ASSERT_EQ(term.col, s.cursor_col()) << "round " << round;
        }
        if (rows == 24) renderer.invalidate();  // as after a resize
    }
    // The list grows over all rounds, so one check at the end covers them.
    EXPECT_EQ(strays(term), "");
}

// Both colour depths, both ways of erasing and both charsets occur, though not in every
// combination.
INSTANTIATE_TEST_SUITE_P(Kinds, RandomEdits,
                         ::testing::Values(TerminalKind{"ansi16_bce_utf8", 16, true, true},
                                           TerminalKind{"ansi16_no_bce_utf8", 16, false, true},
                                           TerminalKind{"ansi8_bce_ascii", 8, true, false},
                                           TerminalKind{"ansi8_no_bce_utf8", 8, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fernapp
