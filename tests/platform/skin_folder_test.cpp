#include "platform/SkinFolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qf;

// A skin is read only from a regular file within the cap: a link to a device or a FIFO (which
// would never end, or never start) and a file past the cap give nothing, quickly.
TEST(SkinFolder, OnlyRegularFilesWithinTheCapAreRead)
{
    QTemporaryDir d;
    const QString sheet = d.filePath("Blue.qss");
    {
        QFile f(sheet);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("QWidget { color: blue; }");
    }
    const QString big = d.filePath("Big.qss");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(kMaxSkinBytes + 1, ' '));
    }
    const QString fifo = d.filePath("Fifo.qss");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", d.filePath("Zero.qss")));
    ASSERT_TRUE(QFile::link(fifo, d.filePath("ToFifo.qss")));
    ASSERT_TRUE(QFile::link(sheet, d.filePath("ToBlue.qss")));

    struct Case {
        const char *name;
        bool read;
    };
    const Case cases[] = {{"Blue.qss", true},  {"ToBlue.qss", true}, {"Big.qss", false}, {"Fifo.qss", false},
                          {"Zero.qss", false}, {"ToFifo.qss", false}, {"Missing.qss", false}, {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray text = "untouched";
        const QString file = *c.name ? d.filePath(QString::fromLatin1(c.name)) : QString();
        EXPECT_EQ(readSkinFile(file, &text), c.read);
        EXPECT_EQ(text, c.read ? QByteArray("QWidget { color: blue; }") : QByteArray("untouched"));
    }
    QByteArray text;
    EXPECT_FALSE(readSkinFile(d.path(), &text)) << "a folder is no skin either";
}
