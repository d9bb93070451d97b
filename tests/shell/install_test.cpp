// `cmake --install` into a temporary prefix: the program, its sounds and the desktop files
// in their standard places, each accepted by the desktop's own validators when present.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Installs the built tree with cmake --install into a throwaway prefix. It then checks that each
// expected file exists and runs whichever desktop validators are found. The test is skipped when
// the program was not built.
TEST(Install, PutsTheProgramAndItsDesktopFilesInTheirPlaces)
{
    const QString build = QString::fromLatin1(QF_BINARY_DIR);
    if (!QFileInfo::exists(build + "/quillfence"))
        GTEST_SKIP() << "program not built";
    QTemporaryDir prefix;
    QProcess install;
    install.start("cmake", {"--install", build, "--prefix", prefix.path()});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    const QString share = prefix.path() + "/share";
    const QString desktop = share + "/applications/org.quillfence.QuillFence.desktop";
    const QString metainfo = share + "/metainfo/org.quillfence.QuillFence.metainfo.xml";
    // Each listed path must be a regular file, not a directory or a missing entry.
    for (const QString &f : {prefix.path() + "/bin/quillfence", share + "/quillfence/sounds/Chimes.wav",
                             share + "/quillfence/sounds/Notify.wav", desktop, metainfo,
                             share + "/icons/hicolor/scalable/apps/quillfence.svg"})
        EXPECT_TRUE(QFileInfo(f).isFile()) << f.toStdString();
    EXPECT_TRUE(QFileInfo(prefix.path() + "/bin/quillfence").isExecutable());

    const struct {
        const char *tool;
        QStringList args;
    } validators[] = {{"desktop-file-validate", {desktop}},
                      {"appstreamcli", {"validate", "--no-net", metainfo}}};
    for (const auto &v : validators) {
        // A validator that cannot be found is skipped, not failed, so the test still runs on
        // machines without desktop tooling.
        if (QStandardPaths::findExecutable(v.tool).isEmpty())
            continue;
        QProcess p;
        p.start(v.tool, v.args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << v.tool << ": " << p.readAllStandardOutput().toStdString();
    }
}
