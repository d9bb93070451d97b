// The viewer's text of large mail: HtmlToText over HTML bodies of 1 and 5 MB, and the multipart
// walk over a 10 MB message of 50 parts. Bytes per second should stay flat as the size grows.
#include "mail/MailMessage.h"
#include "review/logic/HtmlToText.h"
#include "review/logic/MimeWalk.h"

#include <benchmark/benchmark.h>

using namespace qf;

namespace {

QByteArray htmlBody(qsizetype bytes)
{
    const QByteArray row = "<tr><td class=\"c\">cell&nbsp;text    here</td>\t\t<td>=\r\nmore</td></tr>\r\n \r\n \r\n";
    QByteArray html = "<html><body><table>\r\n";
    while (html.size() < bytes)
        html += row;
    return html + "</table></body></html>\r\n";
}

void BM_HtmlToText(benchmark::State &state)
{
    const QByteArray html = htmlBody(state.range(0) << 20);
    for (auto _ : state)
        benchmark::DoNotOptimize(HtmlToText(html));
    state.SetBytesProcessed(state.iterations() * html.size());
}
BENCHMARK(BM_HtmlToText)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

// 50 parts of about 200 KB each: text, HTML and base64 attachments in turn.
QByteArray bigMessage(int parts, qsizetype partBytes)
{
    QByteArray m = "From: a@b.ru\r\nSubject: big\r\nContent-Type: multipart/mixed; boundary=\"BIG\"\r\n\r\n";
    QByteArray line(76, 'A');
    for (int p = 0; p < parts; ++p) {
        m += "--BIG\r\n";
        if (p % 3 == 0)
            m += "Content-Type: text/plain; charset=\"windows-1251\"\r\n\r\n";
        else if (p % 3 == 1)
            m += "Content-Type: text/html; charset=\"windows-1251\"\r\n\r\n";
        else
            m += "Content-Type: application/octet-stream; name=\"f.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        const qsizetype end = m.size() + partBytes;
        while (m.size() < end)
            m += (p % 3 == 1 ? QByteArray("<p>text text</p>") + line.left(56) : line) + "\r\n";
    }
    return m + "--BIG--\r\n";
}

void BM_MultipartWalk(benchmark::State &state)
{
    const QByteArray raw = bigMessage(50, (qsizetype(state.range(0)) << 20) / 50);
    const MailMessage msg = MailMessage::parse(raw);
    const QByteArray ct = msg.headerValue("Content-Type");
    for (auto _ : state) {
        const QByteArray body = BodyAfterHeader(raw, CountLines(msg.rawHeader()));
        MimeWalker walker(body, ParseMimeParts(raw), QByteArray());
        walker.run(ct);
        benchmark::DoNotOptimize(walker.text());
    }
    state.SetBytesProcessed(state.iterations() * raw.size());
}
BENCHMARK(BM_MultipartWalk)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
