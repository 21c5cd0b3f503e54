// The panel markup: styles and their nesting, damaged markup, entities, white space.
#include "AppTestSupport.h"

#include "app/RichText.h"

#include <gtest/gtest.h>

#include <ostream>

namespace pixmend::test {
namespace {

// A compact form of parsed runs: plain text as it is, a styled run as {style:text}, a line
// break as "|".
QString Describe(const TRichText& runs) {
    QString out;
    for (const TRichRun& run : runs) {
        // Only a run whose whole text is a newline becomes "|". A newline inside longer text is
        // copied as it is, so it would not match an expected "|". Any style on a break run is left
        // out.
        if (run.Text == "\n") {
            out += "|";
            continue;
        }
        QStringList style;
        QString flags;
        // The flags are added in a fixed order, so bold italic text reads "bi" whichever tag was
        // opened first.
        flags += run.Bold ? "b" : "";
        flags += run.Italic ? "i" : "";
        flags += run.Underline ? "u" : "";
        flags += run.StrikeOut ? "s" : "";
        if (!flags.isEmpty()) {
            style.append(flags);
        }
        // An invalid colour stands for no colour set. QColor::name() writes lower-case hex, which
        // is why the input #FF0000 is expected as #ff0000.
        if (run.Color.isValid()) {
            style.append(run.Color.name());
        }
        if (run.Size > 0) {
            style.append(QString::number(run.Size) + "pt");
        }
        if (!run.Face.isEmpty()) {
            style.append(run.Face);
        }
        if (!run.Href.isEmpty()) {
            style.append("href=" + run.Href);
        }
        // Neighbouring plain runs merge in this form: "a" and "b" read "ab", just like one run.
        // Styled runs keep their own braces, so a split there shows up.
        out += style.isEmpty() ? run.Text : "{" + style.join(",") + ":" + run.Text + "}";
    }
    return out;
}

// Name becomes part of the test name, so it must be unique and hold only letters and digits. Shown
// is read as UTF-8.
struct TMarkupRow {
    const char* Name;
    QStringList Lines;
    const char* Shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TMarkupRow.
void PrintTo(const TMarkupRow& row, std::ostream* os) {
    *os << row.Name;
}

class HtmlMarkup : public ::testing::TestWithParam<TMarkupRow> {};

TEST_P(HtmlMarkup, ParsesToStyledRuns) {
    EXPECT_EQ(Describe(ParseHtmlText(GetParam().Lines)), QString::fromUtf8(GetParam().Shown));
}

// In the misnested row, </b> also ends the inner <i>, so "3" is plain and the later </i> is a
// stray. Size +1 gives 14pt, while -9 and 99 are held to 8pt and 36pt. The end of an input line
// counts as white space, and </p><p> together make two breaks, not four.
INSTANTIATE_TEST_SUITE_P(
    Panel, HtmlMarkup,
    ::testing::Values(
        TMarkupRow{
            "NestedStylesAdd", {"<b>bold <i>both</i></b> plain"}, "{b:bold }{bi:both} plain"},
        TMarkupRow{"AliasesAndCase",
                   {"<STRONG>a</Strong><em>b</em><U>c</U><strike>d</strike>"},
                   "{b:a}{i:b}{u:c}{s:d}"},
        TMarkupRow{"MisnestedCloseEndsInnerTags", {"<b>1<i>2</b>3</i>"}, "{b:1}{bi:2}3"},
        TMarkupRow{"UnclosedTagRunsToTheEnd", {"<b>never closed"}, "{b:never closed}"},
        TMarkupRow{"StrayCloseIsDropped", {"a</b>b</font>"}, "ab"},
        TMarkupRow{"UnknownTagsKeepTheirText",
                   {"<blink>on</blink><img src=\"http://example.org/x.png\"><script>x</script>"},
                   "onx"},
        TMarkupRow{"Entities",
                   {"&lt;b&gt; &amp; &QUOT;q&quot; &#65;&#x42;&nbsp;!"},
                   "<b> & \"q\" AB\u00A0!"},
        TMarkupRow{"UnknownOrBrokenEntitiesStay",
                   {"&bogus; &amp &#; &#12ab; AT&T"},
                   "&bogus; &amp &#; &#12ab; AT&T"},
        TMarkupRow{
            "InvalidCodePointsAreReplaced", {"&#xD800;&#0;&#x110000;"}, "\uFFFD\uFFFD\uFFFD"},
        TMarkupRow{"LessThanThatStartsNoTag", {"1 < 2, 3<4, <b"}, "1 < 2, 3<4, <b"},
        TMarkupRow{"UnterminatedQuoteStartsNoTag", {"<font color=\"red>x"}, "<font color=\"red>x"},
        TMarkupRow{"GreaterThanInsideQuotes", {"<font face=\"a>b\">x</font>"}, "{a>b:x}"},
        TMarkupRow{"CommentsDropped", {"a<!-- <b>hidden</b> -->b<!-- to the end"}, "ab"},
        TMarkupRow{"WhiteSpaceCollapses", {"  a \t\r b", "c  "}, "a b c"},
        TMarkupRow{"LineBreaks", {"a<br>b<BR/> c<br></br>"}, "a|b|c|"},
        TMarkupRow{"ParagraphsLeaveOneBlankLine", {"<p>one</p><p>two<p>three"}, "one||two||three"},
        TMarkupRow{"FontAttributes",
                   {"<font color=\"#FF0000\" size=5 face='Serif'>x</font>y"},
                   "{#ff0000,18pt,Serif:x}y"},
        TMarkupRow{"FontSizesRelativeAndClamped",
                   {"<font size=+1>a</font><font size=-9>b</font><font size=99>c</font>"},
                   "{14pt:a}{8pt:b}{36pt:c}"},
        TMarkupRow{"BadFontValuesAreIgnored", {"<font color=nocolour size=big>x</font>"}, "x"},
        TMarkupRow{"LinksAreUnderlinedAndKeepTheirTarget",
                   {"<a href=\"http://example.org/\">go</a> <a>no target</a>"},
                   "{u,#0000ff,href=http://example.org/:go} no target"}),
    [](const ::testing::TestParamInfo<TMarkupRow>& param) { return param.param.Name; });

// Each input line becomes its own text with a break between, and the double space stays. The last
// two checks show that ParseText picks the parser by its first argument.
TEST(PlainText, KeepsLinesAndMarkupAsTheyAre) {
    EXPECT_EQ(Describe(ParsePlainText({"<b>x</b>", "&amp;  %d"})), "<b>x</b>|&amp;  %d");
    EXPECT_EQ(Describe(ParseText(TTextParser::Plain, {"<i>a</i>"})), "<i>a</i>");
    EXPECT_EQ(Describe(ParseText(TTextParser::HTML, {"<i>a</i>"})), "{i:a}");
}

TEST(HtmlMarkupLimits, DeepNestingAndManyOpenTags) {
    QString markup;
    for (int k = 0; k < 20000; ++k) {
        markup += "<b><i>";
    }
    markup += "x";
    // No </i> is written, so each </b> must also end the <i> inside it. After 20000 of them all
    // 40000 tags are closed and "y" is plain.
    for (int k = 0; k < 20000; ++k) {
        markup += "</b>";
    }
    // The final "<" has nothing after it and must stay as text.
    markup += "y<";
    EXPECT_EQ(Describe(ParseHtmlText({markup})), "{bi:x}y<");
}

TEST(ParsedText, MeasuresWrappedAndUnwrappedText) {
    TParsedText text;
    text.SetText(ParseHtmlText({"one two three four five six seven eight nine ten"}));
    QFont font;
    // A fixed pixel size keeps the text wider than 60 whatever the default font size is.
    font.setPixelSize(12);
    const QRect unwrapped = text.Measure(QRect(0, 0, 60, 50), false, font, Qt::AlignLeft);
    const QRect wrapped = text.Measure(QRect(0, 0, 60, 50), true, font, Qt::AlignLeft);
    EXPECT_GT(unwrapped.width(), 60) << "one line as wide as the text";
    // Wrapped text reports the full width of the given rectangle, not that of its longest line.
    EXPECT_EQ(wrapped.width(), 60);
    EXPECT_GT(wrapped.height(), 2 * unwrapped.height()) << "wrapped onto several lines";
}

} // namespace
} // namespace pixmend::test
