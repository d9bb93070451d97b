// HtmlToText: how markup becomes the viewer's lines, and hostile bodies that would be slow to
// a search that starts over at every tag.
#include "platform/Codec.h"
#include "review/logic/HtmlToText.h"

#include <gtest/gtest.h>

using namespace qf;

namespace {

const QByteArray kHead = "..::: HTML text :::..\r\n";
const QByteArray kTail = "*** HTML text ***";

} // namespace

TEST(HtmlToText, MarkupBecomesLines)
{
    const struct {
        const char *what;
        const char *in;     // UTF-8 here, Windows-1251 for the call
        const char *body;   // between the two marks
    } cases[] = {
        {"empty", "", ""},
        {"paragraphs and line breaks", "<p>Здравствуйте</p><p>Это обычное письмо<br>в HTML.</p>",
         "Здравствуйте\r\n\r\nЭто обычное письмо\r\nв HTML."},
        {"div, headings, lists, table rows",
         "<h1>Тема</h1><div>a</div><div>b</div><ul><li>x<li>y</ul><table><tr><td>1<td>2<tr><td>3</table>",
         "Тема\r\n\r\na\r\nb\r\n- x\r\n- y\r\n1 2\r\n3"},
        {"character references", "a&nbsp;&nbsp;b &amp; &lt;c&gt; &#1046;&#x436; &laquo;q&raquo; &mdash; &NBSP;",
         "a  b & <c> Жж «q» — \xc2\xa0"},
        {"unknown or bare ampersands stay", "&unknown; & x &#; &#xZZ;", "&unknown; & x &#; &#xZZ;"},
        {"style, script, head and comments dropped",
         "<html><head><title>t</title><style>p{color:red}</style></head><body>x<script>if (a<b) s='</p>';"
         "</script>y<!-- <p>hidden</p> -->z</body></html>",
         "xyz"},
        {"source white space collapses", "  a \r\n\t b  ", "a b"},
        {"pre keeps its lines", "<pre>a\r\n  b</pre>c", "a\r\n  b\r\nc"},
        {"brackets that are no tags stay", "a < b > c, x<y, 1<2", "a < b > c, x<y, 1<2"},
        {"a tag never closed shows as it is", "a<b c", "a<b c"},
        {"a quoted > inside a tag", "<a title=\"x>y\" href='z'>link</a>", "link"},
        {"an unclosed style hides the rest", "a<style>b", "a"},
        {"a head without its end ends at the body", "<head><meta x><body>text", "text"},
        {"images are no text and load nothing", "<img src=\"http://example.test/x.png\">hi", "hi"},
        {"an empty line at most", "<p>a</p><p></p><div></div><p>b</p>", "a\r\n\r\nb"},
    };
    for (const auto &c : cases) {
        const QByteArray shown = HtmlToText(toWin1251(QString::fromUtf8(c.in)));
        // "&NBSP;" decodes to a space that does not collapse: shown as a plain space.
        QString expected = QString::fromUtf8(c.body);
        expected.replace(QChar(0xA0), QChar(' '));
        EXPECT_EQ(fromWin1251(shown), fromWin1251(kHead) + expected + fromWin1251(kTail)) << c.what;
    }
}

TEST(HtmlToText, HostileBodiesStayLinear)
{
    // Each of these searched the rest of the text again at every tag before.
    QByteArray heads, scripts, big;
    for (int i = 0; i < 100000; ++i) {
        heads += "<head>";
        scripts += "x<script>";
    }
    for (int i = 0; i < 20000; ++i)
        big += "<tr><td class=c>cell&nbsp;" + QByteArray::number(i) + "</td><td>next</td></tr>\r\n";
    EXPECT_EQ(HtmlToText(heads + "text"), kHead + "text" + kTail);
    EXPECT_EQ(HtmlToText(scripts), kHead + "x" + kTail);
    const QByteArray table = HtmlToText(big);
    EXPECT_TRUE(table.contains("\r\ncell 19999 next")) << table.right(40).constData();
    EXPECT_EQ(table.count("\r\n"), 20000);
}
