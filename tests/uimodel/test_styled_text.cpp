// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: tip markup is drawn with the wrong styles, loses or garbles text, opens the wrong link target, or
// malformed markup (unclosed tags, stray bytes) crashes or hangs the parser.
#include "uimodel/StyledText.h"

#include "StyledTextCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace {

// Describe and the colour test both print colours through this, so expected strings use lowercase
// digits. The buffer is exact for components from 0 to 255: "#", six digits and the terminating
// zero make eight bytes.
std::string Hex(StyledColor c) {
  char text[8];
  snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

// The operations in a compact form: {style}word, "^" between words drawn touching, " " for a space,
// "|" for a line break, "=N=" for a rule of N pixels ("=N#rrggbb=" with a colour).
std::string Describe(const StyledDocument& doc) {
  // Walks the operations once, in drawing order. Each one adds its own piece of text, so a lost,
  // extra or reordered operation changes the string.
  std::string out;
  for (size_t k = 0; k < doc.ops.size(); ++k) {
    const StyledOp& op = doc.ops[k];
    const StyledStyle& st = op.style;
    // The flags are pushed in a fixed order, whatever the nesting of the tags, and the expected
    // strings must follow it: "<a href=x>" around a blue font gives "u,#0000ff,L0".
    std::vector<std::string> flags;
    if (st.bold) flags.push_back("b");
    if (st.italic) flags.push_back("i");
    if (st.underline) flags.push_back("u");
    if (st.strike) flags.push_back("s");
    if (st.subscript) flags.push_back("sub");
    if (st.superscript) flags.push_back("sup");
    // Only the plus has to be added, because to_string writes the minus itself: 8 gives "+8" and
    // -1 gives "-1". A delta of 0 is the normal size and is not listed.
    if (st.sizeDelta) flags.push_back((st.sizeDelta > 0 ? "+" : "") + std::to_string(st.sizeDelta));
    // The star tells a face treated as a symbol font from an ordinary one, as in "Wingdings*"
    // against "Times New Roman".
    if (!st.face.empty()) flags.push_back(st.face + (st.symbolFace ? "*" : ""));
    if (st.hasColor) flags.push_back(Hex(st.color));
    // The first link has index 0, so the test must be >= 0; a negative index means the operation
    // belongs to no link.
    if (st.link >= 0) flags.push_back("L" + std::to_string(st.link));
    std::string joined;
    for (const std::string& f : flags) joined += (joined.empty() ? "" : ",") + f;
    switch (op.kind) {
      case StyledOpKind::Word:
        // A "^" shows that no space operation lies between two words, as where the style changes
        // inside a word: "<b>a<i>b" gives "{b}a^{b,i}b". The k > 0 test comes first because
        // operation 0 has none before it.
        if (k > 0 && doc.ops[k - 1].kind == StyledOpKind::Word) out += "^";
        if (!joined.empty()) out += "{" + joined + "}";
        out += op.text;
        break;
      // Styles of spaces and line breaks are not printed, so no expected string here can check
      // them.
      case StyledOpKind::Space: out += " "; break;
      case StyledOpKind::LineBreak: out += "|"; break;
      case StyledOpKind::Rule:
        // A rule shows just its thickness and colour, the other flags being left out. Two rules in
        // a row put two equals signs together: "=2==2#102030=".
        out += "=" + std::to_string(op.thickness) + (st.hasColor ? Hex(st.color) : "") + "=";
        break;
    }
  }
  return out;
}

struct MarkupCase {
  const char* what;
  // The strings are std::string rather than literals because the long word case builds its markup
  // and expected text at run time.
  std::string markup;
  std::string expected;
};

TEST(StyledText, MarkupCases) {
  // If the parser cut this word into pieces, Describe would put a "^" between them and the
  // comparison would fail.
  const std::string longWord(3000, 'x');
  // Some cases rest on what came earlier in the same markup: a rule without a usable size takes
  // the thickness of the rule before it, so sizes 4, none, 1 and "x" give 4, 4, 1 and 1. In the
  // control character case the "b" is a separate literal because "\x7fb" would be read as one
  // longer hex escape.
  const std::vector<MarkupCase> cases = {
      {"plain words", "plain  text\tagain ", "plain text again"},
      {"leading spaces", "   start", "start"},
      {"bold, any case", "<b>bold</B> <B>also</b> plain", "{b}bold {b}also plain"},
      {"nesting", "<b>a<i>b<u>c</u></i>d</b>e", "{b}a^{b,i}b^{b,i,u}c^{b}d^e"},
      {"counters add up", "<b><b>x</b>y</b>z", "{b}x^{b}y^z"},
      {"end tag without start", "</b></i>x</font></a>y", "x^y"},
      {"unclosed tag runs to the end", "<i>never closed", "{i}never {i}closed"},
      {"tag cut off by the end", "text <b", "text"},
      {"attribute cut off by the end", "text <a href=\"x", "text"},
      {"a lone less-than is text", "a < b <= c", "a < b <= c"},
      {"unknown tags are passed over", "<blink>x</blink> <p class='y'>z</p><table><tr><td>cell</td></tr></table>",
       "x z^cell"},
      {"comments are passed over", "a<!-- <b>bold</b> -->b<!DOCTYPE html>c", "a^b^c"},
      {"named entities", "&amp; &lt;b&gt; &copy; &euro; &bull; &trade; &pound; &quot;&reg;&para;&iquest;",
       "& <b> \u00a9 \u20ac \u2022 \u2122 \u00a3 \"\u00ae\u00b6\u00bf"},
      {"non-breaking space joins", "a&nbsp;b", "a\u00a0b"},
      {"unknown or unfinished entities stay", "&nosuch; &amp &;", "&nosuch; &amp &;"},
      {"numeric entities", "&#65;&#x42;&#149;&#8364;&#233;", "AB\u2022\u20ac\u00e9"},
      {"numeric entity without semicolon", "&#65B", "AB"},
      {"invalid numbers", "&#0;&#1114112;&#xD800;&#99999999999999999999;", "\ufffd\ufffd\ufffd\ufffd"},
      {"numeric newline breaks", "a&#10;b", "a|b"},
      {"Windows-1252 bytes", "\x93quoted\x94 \x80", "\u201cquoted\u201d \u20ac"},
      {"UTF-8 text", "gr\u00fc\u00dfe \u2192 \u00e9t\u00e9", "gr\u00fc\u00dfe \u2192 \u00e9t\u00e9"},
      {"control characters draw nothing", "a\x01\x7f"
                                          "b",
       "ab"},
      {"symbol face maps codes", "<font face=\"Wingdings\">&#240;&#239;J&#140;</font>&#140;",
       "{Wingdings*}\u21e8\u21e6\u263a\uf08c^\u0152"},
      {"webdings is a symbol face", "<font face='webdings 2'>&#65;</font>", "{webdings 2*}\uf041"},
      {"other faces", "<font face=\"Times New Roman\">t r</font><code>c</code>",
       "{Times New Roman}t {Times New Roman}r^{Courier New}c"},
      {"long word stays whole", longWord + " end", longWord + " end"},
      {"link", "see <a href=\"https://zarmo.org/a?b=1&amp;c=2\">the page</a> now", "see {u,L0}the {u,L0}page now"},
      {"link colour over font colour, restored after", "<font color=red><a href=x>l</a>r</font>",
       "{u,L0}l^{#ff0000}r"},
      {"colour inside link", "<a href=x><font color=blue>c</font>d</a>", "{u,#0000ff,L0}c^{u,L0}d"},
      {"link without href is no link", "<a name=top>x</a>y", "x^y"},
      {"two links", "<a href=one>1</a> <a href='two'>2</a>", "{u,L0}1 {u,L1}2"},
      {"rules keep their thickness", "<hr size=4>a<hr>b<hr size='1'>c<HR SIZE=\"x\">", "=4=a=4=b=1=c=1="},
      {"first rule is two pixels", "<hr><font color='#102030'><hr></font>", "=2==2#102030="},
      {"breaks", "a<br>b\nc<BR/>d\r\ne", "a|b|c|d|e"},
      {"space before a break is dropped", "a <br> b", "a|b"},
      {"spaces across tags collapse", "a <b> </b> c", "a c"},
      {"sizes", "<big>a</big><small>b</small><font size=\"+8\">c</font><font size=-1>d</font>",
       "{+1}a^{-1}b^{+8}c^{-1}d"},
      {"huge sizes are bounded", "<font size=+99999>a</font><font size=-99999>b</font>", "{+120}a^{-40}b"},
      {"font spans nest", "<font color=red>r<font size=+2>s</font>t</font>u", "{#ff0000}r^{+2,#ff0000}s^{#ff0000}t^u"},
      {"sub and superscript", "H<sub>2</sub>O x<sup>2</sup>", "H^{sub}2^O x^{sup}2"},
      {"underline and strike", "<u>u</u><strike>s</strike>", "{u}u^{s}s"},
      {"italic end", "<i>it</I>x", "{i}it^x"},
      {"bgcolor has no effect", "<font bgcolor=red>x</font>", "x"},
      {"quoted greater-than", "<a href=\"a>b\">x</a>", "{u,L0}x"},
      {"tip heading",
       "<br><b><font size=\"+8\" face=\"Times New Roman\">Did You Know?</font></b><br>"
       "<font color=\"160,160,160\"><hr size=1></font>",
       "|{b,+8,Times New Roman}Did {b,+8,Times New Roman}You {b,+8,Times New Roman}Know?|=1#a0a0a0="},
  };
  for (const MarkupCase& c : cases) {
    StyledDocument doc = ParseStyledText(c.markup);
    EXPECT_EQ(Describe(doc), c.expected) << c.what;
    // The same bytes also go through the fuzz driver's check, so each case here tests the
    // invariants as well. An empty result means none was broken.
    EXPECT_EQ(RunStyledTextInput(reinterpret_cast<const uint8_t*>(c.markup.data()), c.markup.size()), "")
        << c.what;
  }
}

// Covers the three ways to write a target: double quotes with an entity inside, single quotes
// around a double quote, and no quotes at all. Upper and lower case must survive.
TEST(StyledText, LinkTargetsAreDecodedAndKeptPerLink) {
  StyledDocument doc = ParseStyledText(
      "<a href=\"https://zarmo.org/a?b=1&amp;c=2\">x</a><A HREF='it\"s'>y</A><a href=APP:Refresh>z</a>");
  // Stops the test here on a wrong count, since the lines below index the list.
  ASSERT_EQ(doc.links.size(), 3u);
  EXPECT_EQ(doc.links[0], "https://zarmo.org/a?b=1&c=2");
  EXPECT_EQ(doc.links[1], "it\"s");
  EXPECT_EQ(doc.links[2], "APP:Refresh");
  // The three links touch, so no space operations come between them and "z" is operation 2.
  EXPECT_EQ(doc.ops[2].style.link, 2);
}

TEST(StyledText, ColourValues) {
  struct Case {
    const char* value;
    StyledColor color;
  };
  // "#" needs exactly six hex digits, otherwise the colour is black. Decimal parts are clamped and
  // missing ones are 0, so "300,-5,7" becomes 255, 0, 7 and "255" becomes 255, 0, 0. Names match
  // in any case, and unknown ones are black.
  for (const Case& c : {Case{"#00ff00", {0, 255, 0}}, Case{"#A0b0C0", {160, 176, 192}},
                        Case{"0,128,255", {0, 128, 255}}, Case{" 10 , 20 ", {10, 20, 0}}, Case{"255", {255, 0, 0}},
                        Case{"300,-5,7", {255, 0, 7}}, Case{"SlateGray", {112, 128, 144}},
                        Case{"SLATEGRAY", {112, 128, 144}}, Case{"slategray", {112, 128, 144}},
                        Case{"YellowGreen", {139, 205, 50}}, Case{"Gray", {127, 127, 127}},
                        Case{"BlanchedAlmond", {255, 255, 205}}, Case{"nonsense", {0, 0, 0}},
                        Case{"#12345", {0, 0, 0}}, Case{"#1234567", {0, 0, 0}}, Case{"#ggg000", {0, 0, 0}},
                        Case{"", {0, 0, 0}}}) {
    EXPECT_EQ(Hex(ParseStyledColor(c.value)), Hex(c.color)) << c.value;
  }
}

TEST(StyledText, PlainTextOfWordsSurvives) {
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 random(1618);
  for (int round = 0; round < 500; ++round) {
    std::string text, expected;
    int words = 1 + random() % 30;
    for (int w = 0; w < words; ++w) {
      std::string word;
      // Just the letters a to z, so no word can form a tag or an entity.
      for (int n = 1 + random() % 12; n > 0; --n) word += static_cast<char>('a' + random() % 26);
      // Every word, the last one too, is followed by one to three blanks, while the expected text
      // has single spaces and none at the end. The parser must therefore collapse runs and drop
      // the trailing one.
      text += word + std::string(1 + random() % 3, random() % 2 ? ' ' : '\t');
      expected += (w ? " " : "") + word;
    }
    EXPECT_EQ(StyledPlainText(ParseStyledText(text)), expected);
  }
}

// A bounded run of the fuzz driver: markup pieces and stray bytes in random order.
TEST(StyledText, RandomMarkupKeepsTheInvariants) {
  // Many pieces are halves that chance can join or leave cut off: "<font", " size=", "999999999"
  // and ">" make a huge size, and "\xe2" alone is an unfinished UTF-8 sequence.
  static const char* const kPieces[] = {
      "<b>", "</b>", "<i>", "</i>", "<u>", "</u>", "<strike>", "</strike>", "<sub>", "</sub>", "<sup>", "</sup>",
      "<big>", "</big>", "<small>", "</small>", "<font color=red>", "<font size=\"+8\" face=\"Wingdings\">",
      "<font face='Times'>", "<font color=\"1,2,3\" size=-3>", "</font>", "<code>", "</code>", "<a href=\"x\">",
      "<a href='https://zarmo.org/'>", "</a>", "<hr>", "<hr size=9>", "<br>", "<!--", "-->", "<", ">", "\"", "'",
      "&amp;", "&#", "&#x", "&#149;", "&bull;", "&", ";", "=", " ", "\t", "\n", "\r\n", "word", "\xc3\xa9", "\xe2",
      "\x80", "\xff", "<td>", "</td>", "<BODY>", "<a", " href=", "<font", " size=", "999999999", "<!DOCTYPE"};
  std::mt19937 random(4242);
  for (int round = 0; round < 20000; ++round) {
    std::string markup;
    // Between 0 and 39 pieces, so empty markup is tried too.
    int pieces = random() % 40;
    for (int p = 0; p < pieces; ++p) {
      // About one piece in eight is a raw byte of any value, zero included, which is why the
      // driver gets a length and not a terminated string.
      if (random() % 8 == 0)
        markup += static_cast<char>(random() % 256);
      else
        markup += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
    }
    std::string broken = RunStyledTextInput(reinterpret_cast<const uint8_t*>(markup.data()), markup.size());
    // Ends the run at the first broken round, with the markup that caused it in the message.
    ASSERT_EQ(broken, "") << "markup: " << markup;
  }
}

TEST(StyledText, DeepNestingAndLongInputStayBounded) {
  std::string markup;
  // Leaves 9000 tags open at once, three per level, with one more link and one more word at each
  // level.
  for (int k = 0; k < 3000; ++k) markup += "<font face=\"f\" color=red><a href=\"https://zarmo.org/long\"><b>w";
  for (int k = 0; k < 3000; ++k) markup += "</b></a></font>";
  // Comes after all the end tags, so it shows that the parser got through the whole input.
  markup += "end";
  StyledDocument doc = ParseStyledText(markup);
  // Calling back() on an empty list would be undefined, so the test must stop here if nothing was
  // parsed.
  ASSERT_FALSE(doc.ops.empty());
  // "end" touches the last "w" but has another style, so it must be a word of its own and not
  // "wend".
  EXPECT_EQ(doc.ops.back().text, "end");
  EXPECT_EQ(RunStyledTextInput(reinterpret_cast<const uint8_t*>(markup.data()), markup.size()), "");
}

}  // namespace
