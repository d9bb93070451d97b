// HtmlToText: each of its rules on a small text, and a large body checked against the rules
// applied the slow way, one deletion at a time.
#include "review/logic/HtmlToText.h"

#include <gtest/gtest.h>

using namespace qf;

namespace {

const QByteArray kHead = "..::: HTML text :::..\r\n";
const QByteArray kTail = "*** HTML text ***";

struct Case {
    const char *what;
    QByteArray in;
    QByteArray body;   // between the two marks
};

// The rules as written: repeated deletions from the front.
QByteArray slowHtmlToText(QByteArray t)
{
    for (;;) {
        const qsizetype lt = t.indexOf('<'), gt = t.indexOf('>');
        if (lt < 0 || gt < 0)
            break;
        if (lt < gt)
            t.remove(lt, gt - lt + 1);
        else
            t.remove(gt, 1);
    }
    t.replace("&nbsp;", "");
    for (qsizetype at; (at = t.indexOf("  ")) >= 0;)
        t.remove(at, 1);
    for (qsizetype at; (at = t.indexOf("\t\t")) >= 0;)
        t.remove(at, 1);
    t.replace("=\r\n", "");
    for (qsizetype at; (at = t.indexOf("\r\n \r\n ")) >= 0;)
        t.remove(at + 1, 3);
    return kHead + t + kTail;
}

} // namespace

TEST(HtmlToText, EachRule)
{
    const Case cases[] = {
        {"empty", "", ""},
        {"tags go without a trace", "<p>one</p><br>two", "onetwo"},
        {"a stray > before a tag goes alone", "a>b<c>d", "abd"},
        {"a < with no > after it stays", "x<y", "x<y"},
        {"a > with no < anywhere stays", "a>b", "a>b"},
        {"> deleted, then the last < stays", "a>b<c", "ab<c"},
        {"a tag holding another <", "1<a<b>2", "12"},
        {"&nbsp; deleted, no space for it", "a&nbsp;b", "ab"},
        {"other references stay", "a&amp;b&lt;", "a&amp;b&lt;"},
        {"runs of spaces", "a    b  c", "a b c"},
        {"runs of tabs", "a\t\t\tb", "a\tb"},
        {"space and tab runs independent", " \t\t  x", " \t x"},
        {"soft line breaks", "ab=\r\ncd", "abcd"},
        {"lines of a single space", "a\r\n \r\n \r\n b", "a\r\n b"},
        {"a single line of one space stays", "a\r\n b", "a\r\n b"},
        {"tags removed, then spaces squeezed", "a <b> </b> c", "a c"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HtmlToText(c.in), kHead + c.body + kTail) << c.what;
        EXPECT_EQ(HtmlToText(c.in), slowHtmlToText(c.in)) << c.what;
    }
}

TEST(HtmlToText, LargeBodyMatchesTheRulesAppliedOneByOne)
{
    // Every rule many times over, with stray brackets at both ends.
    QByteArray html = "> > start ";
    for (int i = 0; i < 600; ++i)
        html += "<tr><td class=x>cell&nbsp;" + QByteArray::number(i)
                + "</td>    \t\t<td>=\r\nnext</td></tr>\r\n \r\n \r\n text > more <";
    html += "i>end < tail";
    const QByteArray fast = HtmlToText(html);
    EXPECT_EQ(fast, slowHtmlToText(html));
    EXPECT_TRUE(fast.endsWith("end < tail" + kTail));
}
