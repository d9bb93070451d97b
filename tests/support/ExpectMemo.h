// Compares the memo's lines with the expected ones; a "*" at the end of an expected line
// stands for a time.
#pragma once
#include "platform/Codec.h"

#include <QByteArray>
#include <QVector>
#include <gtest/gtest.h>

#include <string>

namespace qf::test {

inline void expectMemo(const QVector<QByteArray> &got, const QVector<QByteArray> &expected)
{
    ASSERT_EQ(got.size(), expected.size()) << [&] {
        std::string all;
        for (const QByteArray &l : got)
            all += fromWin1251(l).toStdString() + "\n";
        return all;
    }();
    for (int i = 0; i < expected.size(); ++i) {
        if (expected[i].endsWith('*'))
            EXPECT_TRUE(got[i].startsWith(expected[i].chopped(1))) << i << ": " << fromWin1251(got[i]).toStdString();
        else
            EXPECT_EQ(fromWin1251(got[i]).toStdString(), fromWin1251(expected[i]).toStdString()) << "line " << i;
    }
}

} // namespace qf::test
