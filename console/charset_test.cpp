#include "console/charset.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fernapp {
namespace {

Charset latin1() {
    auto charset = Charset::from_iconv("ISO-8859-1");
    EXPECT_TRUE(charset.has_value());
    return charset ? *charset : Charset::ascii();
}

std::string glyphs(const Charset& charset, const std::string& dos) {
    std::string out;
    for (char c : dos) charset.append_glyph(out, static_cast<std::uint8_t>(c));
    return out;
}

// "Müller" and "é" in the DOS character set.
const std::string muller_dos = "M\x81ller";
const std::string e_acute_dos = "\x82";

TEST(Charset, GlyphsAreShownInTheCharsetWithStandInsWhereItHasNone) {
    // ü, é; the light shade and the smiley exist in UTF-8 only.
    const std::string dos = "\x81\x82\xb0\x01";
    EXPECT_EQ(glyphs(Charset::utf8(), dos), "\xc3\xbc\xc3\xa9\xe2\x96\x91\xe2\x98\xba");
    EXPECT_EQ(glyphs(latin1(), dos), "\xfc\xe9#.");
    EXPECT_EQ(glyphs(Charset::ascii(), dos), "ue#.");
    for (const Charset& c : {Charset::utf8(), latin1(), Charset::ascii()})
        EXPECT_EQ(glyphs(c, "Fernwire 1:100/77"), "Fernwire 1:100/77");
}

TEST(Charset, AnUnknownCharsetIsNone) {
    EXPECT_FALSE(Charset::from_iconv("NO-SUCH-CHARSET").has_value());
    // One that does not keep ASCII as it is cannot show the program's texts.
    EXPECT_FALSE(Charset::from_iconv("UTF-16").has_value());
}

TEST(Charset, NamesGoToTheCharsetAndBack) {
    struct {
        Charset charset;
        std::string on_disk;
    } cases[] = {
        {Charset::utf8(), "M\xc3\xbcller"},
        {latin1(), "M\xfcller"},
        {Charset::ascii(), muller_dos},  // the C locale: the DOS bytes as they are
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset.name());
        EXPECT_EQ(c.charset.encode_text(muller_dos + ".app"), c.on_disk + ".app");
        EXPECT_EQ(c.charset.decode_text(c.on_disk + ".app"), muller_dos + ".app");
    }
}

TEST(Charset, ACharacterWithoutAFormIsNoName) {
    EXPECT_FALSE(latin1().encode_text("a\xb0").has_value());
    EXPECT_EQ(Charset::utf8().encode_text("a\xb0"), "a\xe2\x96\x91");
}

TEST(Charset, TextWithoutADosFormReadsAsTheStandIn) {
    // The euro sign, a broken sequence, a lone continuation byte, a cut-off end.
    EXPECT_EQ(Charset::utf8().decode_text("j\xc3\xbcrgen \xe2\x82\xac \xc3x \x80 \xe2\x96"),
              "j\x81rgen ? ?x ? ?");
    // Latin-1's currency sign has no DOS form.
    EXPECT_EQ(latin1().decode_text("\xe9\xa4"), e_acute_dos + "?");
}

TEST(Charset, Utf8DecodingRefusesOverlongFormsAndSurrogates) {
    using Status = Charset::Decoded::Status;
    const Charset utf8 = Charset::utf8();
    EXPECT_EQ(utf8.decode("\xe0\x81\x81").status, Status::invalid);  // 'A' in three bytes
    EXPECT_EQ(utf8.decode("\xed\xa0\x80").status, Status::invalid);  // a surrogate
    EXPECT_EQ(utf8.decode("\xe2\x96").status, Status::incomplete);
    const Charset::Decoded d = utf8.decode("\xe2\x96\x91z");
    EXPECT_EQ(d.status, Status::character);
    EXPECT_EQ(d.length, 3u);
    EXPECT_EQ(d.code, U'\u2591');
}

}  // namespace
}  // namespace fernapp
