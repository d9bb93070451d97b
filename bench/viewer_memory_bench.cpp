// The message viewer's memory on a 60 MB message: everything the viewer does with the message
// once it has it (parse, body, part list, walk, the text turned into the widget's string),
// measured as the heap's peak above the message itself, against the message's size. Three
// shapes: a small text with a 59 MB attachment, one 60 MB quoted-printable text, and a 60 MB
// HTML part. Counters: peak_MB and peak_x (peak / message size); shown_KB the text shown.
#include "AllocationCounter.h"

#include "mail/MailMessage.h"
#include "platform/Codec.h"
#include "review/logic/MimeWalk.h"

#include <QString>
#include <benchmark/benchmark.h>

using namespace qf;

namespace {

constexpr qsizetype kMessageBytes = 60 << 20;

QByteArray message(int shape)
{
    QByteArray m;
    m.reserve(kMessageBytes + (1 << 20));
    m += "From: a@b.ru\r\nSubject: big\r\nMessage-ID: <big@b.ru>\r\n";
    const QByteArray b64(76, 'Q');
    switch (shape) {
    case 0:
        m += "Content-Type: multipart/mixed; boundary=\"BIG\"\r\n\r\n--BIG\r\n"
             "Content-Type: text/plain; charset=windows-1251\r\n\r\n";
        for (int i = 0; i < 12000; ++i)
            m += "A line of the letter's text, some words long, as letters are.\r\n";
        m += "--BIG\r\nContent-Type: application/octet-stream; name=\"big.bin\"\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\n";
        while (m.size() < kMessageBytes)
            m += b64 + "\r\n";
        m += "--BIG--\r\n";
        break;
    case 1:
        m += "Content-Type: text/plain; charset=koi8-r\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
        while (m.size() < kMessageBytes)
            m += "=F0=D2=C9=D7=C5=D4 =CD=C9=D2 and some latin text here to fill the line ou=\r\nt.\r\n";
        break;
    default:
        m += "Content-Type: multipart/alternative; boundary=\"H\"\r\n\r\n--H\r\n"
             "Content-Type: text/html; charset=utf-8\r\n\r\n<html><body>";
        while (m.size() < kMessageBytes)
            m += "<tr><td class=\"c\">cell&nbsp;text</td><td>more</td></tr><p>paragraph</p>\r\n";
        m += "</body></html>\r\n--H--\r\n";
        break;
    }
    return m;
}

// What the viewer's operation does with a message it has read (the POP3 path, which holds
// the most), down to the string the text widget is given.
qsizetype viewerText(const QByteArray &raw)
{
    const MailMessage msg = MailMessage::parse(raw);
    const QByteArray ct = msg.headerValue("Content-Type");
    const QByteArray body = BodyAfterHeader(raw, CountLines(msg.rawHeader()));
    QByteArray text;
    if (ct.toUpper().contains("TEXT/")) {
        text = DecodeTextBody(body, ct, msg.headerValue("Content-Transfer-Encoding"));
    } else {
        MimeWalker walker(body, ParseMimeParts(raw), QByteArray());
        walker.run(ct);
        text = walker.text();
    }
    QString shown = fromWin1251(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown.size();
}

void BM_ViewerMemory(benchmark::State &state)
{
    const QByteArray raw = message(int(state.range(0)));
    long long peak = 0;
    qsizetype shown = 0;
    for (auto _ : state) {
        const long long before = alloc_counter::resetPeak();
        shown = viewerText(raw);
        peak = alloc_counter::peak.load() - before;
    }
    state.counters["msg_MB"] = double(raw.size()) / (1 << 20);
    state.counters["peak_MB"] = double(peak) / (1 << 20);
    state.counters["peak_x"] = double(peak) / double(raw.size());
    state.counters["shown_KB"] = double(shown) / 1024;
    state.SetBytesProcessed(state.iterations() * raw.size());
}
BENCHMARK(BM_ViewerMemory)->ArgName("shape")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
