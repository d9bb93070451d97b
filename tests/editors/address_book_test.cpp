// The address-book parsers and the white-list import, without windows: the text export's
// lines, vCard 2.1/3.0/4.0 cards, and the duplicate test among white-list rows.
#include "data/TableDefs.h"
#include "editors/logic/AddressBookText.h"
#include "editors/logic/SenderRows.h"
#include "editors/logic/VCardReader.h"
#include "platform/Codec.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace qf;

namespace {

QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(QF_FIXTURES_DIR "/addressbook/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

MemTable senderTable()
{
    MemTable bw("BWList", tables::BWList());
    bw.open();
    for (auto [address, black] : {std::pair{"friend@box.ru", false}, std::pair{"black@spam.ru", true}}) {
        const int r = bw.appendRow();
        bw.setValue(r, "bl_adress", QByteArray(address));
        bw.setValue(r, "BL_DEL", black);
    }
    return bw;
}

QVector<QByteArray> whiteAddresses(const MemTable &bw)
{
    QVector<QByteArray> out;
    for (int r = 0; r < bw.rowCount(); ++r)
        if (!bw.boolean(r, "BL_DEL"))
            out << bw.text(r, "bl_adress");
    return out;
}

} // namespace

TEST(TextExport, LineRules)
{
    struct Case {
        const char *line;
        QByteArray name;
        QByteArray address;
    } cases[] = {
        {"Ivan Petrov <ivan@example.ru>", "Ivan Petrov", "ivan@example.ru"},
        {"<noname@example.ru>", "", "noname@example.ru"},
        {"no angle brackets here", "", ""},
        {"Open <open@example.ru", "Open", ""},                   // "<" without ">"
        {"Reversed > tail@example.ru <", "Reversed > tail@example.ru", ""},   // first ">" before first "<"
        {" \tSpaced\t <  a@b.ru \x01 >\r", "Spaced", "a@b.ru"},   // blanks and controls trimmed
        {"Two <one@x.ru> <two@x.ru>", "Two", "one@x.ru"},        // the first pair only
        {"", "", ""},
    };
    for (const Case &c : cases) {
        const ImportedSender s = ParseTextExportLine(c.line);
        EXPECT_EQ(s.name, c.name) << c.line;
        EXPECT_EQ(s.address, c.address) << c.line;
    }
}

TEST(TextExport, FileInWindows1251OrUtf8AndLongerThan32768Lines)
{
    const QVector<ImportedSender> expected = {
        {w("Иван Петров"), "ivan@example.ru"},
        {"", "noname@example.ru"},
        {w("Друг"), "friend@box.ru"},
        {w("Друг Другой"), "Friend@Box.ru"},
        {w("Иван снова"), "ivan@example.ru"},
        {w("Черный из черного списка"), "black@spam.ru"},
    };
    const QByteArray cp1251 = fixture("thebat-export.txt");
    EXPECT_EQ(ParseTextExport(cp1251), expected);
    // The same export saved in UTF-8 with a byte-order mark, and without one.
    const QByteArray utf8 = fromWin1251(cp1251).toUtf8();
    EXPECT_EQ(ParseTextExport("\xEF\xBB\xBF" + utf8), expected);
    EXPECT_EQ(ParseTextExport(utf8), expected);

    QByteArray big;
    for (int i = 0; i < 40000; ++i)
        big += "Name " + QByteArray::number(i) + " <u" + QByteArray::number(i) + "@x.ru>\r\n";
    const QVector<ImportedSender> all = ParseTextExport(big);
    ASSERT_EQ(all.size(), 40000);
    EXPECT_EQ(all.last().address, "u39999@x.ru");
}

TEST(VCard, NamesAndEveryAddressPreferredFirstOfEveryVersion)
{
    const VCardFile book = ReadVCards(fixture("contacts.vcf"));
    EXPECT_TRUE(book.isVCard);
    const QVector<ImportedSender> expected = {
        {w("Иван Петров"), "ivan@example.ru"},          // 2.1: QP over a soft break, bare PREF
        {w("Иван Петров"), "ivan.home@example.ru"},
        {w("Петр"), "petr@example.ru"},                 // 2.1: CHARSET=windows-1251
        {"John Smith", "john@example.org"},              // no FN: the name from N
        {w("Мария Сидорова"), "maria@example.ru"},      // 3.0: folded lines, TYPE=pref
        {w("Мария Сидорова"), "maria.first@example.ru"},
        {w("Ольга, бухгалтер"), "olga@example.ru"},     // 4.0: PREF=1 over PREF=2, "\," unescaped
        {w("Ольга, бухгалтер"), "olga.work@example.ru"},
        {"First Of Two", "first@example.org"},           // no mark: the card's order
        {"First Of Two", "second@example.org"},
        {"Friend Again", "friend@box.ru"},
        {"Case Different", "Friend@Box.ru"},
        {"Ivan Once More", "ivan@example.ru"},
    };   // the card without an e-mail is left out
    EXPECT_EQ(book.contacts, expected);
}

TEST(VCard, LargeFoldedCardAndRepeatedAddress)
{
    // A photo of about 1.3 MB folded at 75 columns in 3.0 style, and the same photo's value in
    // 2.1 quoted-printable style with soft breaks: both are one logical line each, read in
    // one pass (unfolding used to cost a pass over the line so far at every fold).
    QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Big\r\nPHOTO;ENCODING=b;TYPE=JPEG:";
    for (int i = 0; i < 18000; ++i)
        card += QByteArray(74, 'A') + "\r\n ";
    card += "AA\r\nEMAIL:big@x.ru\r\nEMAIL;TYPE=pref:BIG@x.ru\r\nEMAIL:big@x.ru\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Qp\r\nNOTE;ENCODING=QUOTED-PRINTABLE:";
    for (int i = 0; i < 18000; ++i)
        card += QByteArray(72, 'B') + "=\r\n";
    card += "B\r\nEMAIL:qp@x.ru\r\nEND:VCARD\r\n";
    ASSERT_GT(card.size(), 2'500'000);
    const VCardFile book = ReadVCards(card);
    EXPECT_EQ(book.contacts, (QVector<ImportedSender>{{"Big", "BIG@x.ru"}, {"Big", "big@x.ru"}, {"Qp", "qp@x.ru"}}));
}

TEST(VCard, DamagedOrForeignInputGivesNoCardsAndNoCrash)
{
    EXPECT_FALSE(ReadVCards(fixture("thebat-export.txt")).isVCard);
    EXPECT_FALSE(ReadVCards(QByteArray()).isVCard);
    // Unterminated card, stray END, a QP value that ends in "=" at the end of the file,
    // a nested AGENT card: what can be read is read, the rest is passed over.
    const VCardFile odd = ReadVCards("END:VCARD\r\nBEGIN:VCARD\r\nFN:A\r\nAGENT:\r\nBEGIN:VCARD\r\n"
                                     "EMAIL:agent@x.ru\r\nEND:VCARD\r\nEMAIL:a@x.ru\r\nEND:VCARD\r\n"
                                     "BEGIN:VCARD\r\nFN;ENCODING=QUOTED-PRINTABLE:=4\r\nEMAIL:b@x.ru\r\n"
                                     "BEGIN:VCARD\r\nNOTE;ENCODING=QUOTED-PRINTABLE:x=");
    EXPECT_TRUE(odd.isVCard);
    EXPECT_EQ(odd.contacts, (QVector<ImportedSender>{{"A", "a@x.ru"}}));
}

TEST(WhiteListImport, DuplicatesAreLookedForAmongWhiteRowsExactly)
{
    MemTable bw = senderTable();
    const int added = ImportIntoWhiteList(bw, ParseTextExport(fixture("thebat-export.txt")), 740000);
    // friend@box.ru is white already; ivan twice in the file is added once; an address
    // that differs in case is new; the black-listed address is not on the white list.
    EXPECT_EQ(added, 4);
    EXPECT_EQ(whiteAddresses(bw), (QVector<QByteArray>{"friend@box.ru", "ivan@example.ru", "noname@example.ru",
                                                      "Friend@Box.ru", "black@spam.ru"}));
    const int ivan = bw.locate("bl_adress", "ivan@example.ru");
    EXPECT_EQ(bw.text(ivan, "bl_name"), w("Иван Петров"));
    EXPECT_EQ(bw.text(ivan, "BL_SERV"), "example.ru");
    EXPECT_EQ(bw.integer(ivan, "BL_DATA"), 740000);
    EXPECT_EQ(bw.text(bw.locate("bl_adress", "noname@example.ru"), "bl_name"), "");

    // Importing the same file again adds nothing.
    EXPECT_EQ(ImportIntoWhiteList(bw, ParseTextExport(fixture("thebat-export.txt")), 740001), 0);
}

TEST(WhiteListImport, AddressLongerThanTheFieldIsFoundAgainAndOldLayoutGetsNoDate)
{
    QVector<FieldDef> fiveFields = tables::BWList();
    fiveFields.removeLast();   // the older layout without BL_DATA
    MemTable bw("BWList", fiveFields);
    bw.open();
    const QByteArray longAddress = QByteArray(75, 'a') + "@x.ru";
    const QVector<ImportedSender> senders = {{"Long", longAddress}, {"Plain", "p@x"}};
    EXPECT_EQ(ImportIntoWhiteList(bw, senders, 740000), 2);
    EXPECT_EQ(ImportIntoWhiteList(bw, senders, 740000), 0);
    EXPECT_EQ(bw.fieldCount(), 5);
    EXPECT_EQ(bw.text(0, "bl_adress"), longAddress.left(70));
    EXPECT_EQ(bw.text(1, "BL_SERV"), "x");
}
