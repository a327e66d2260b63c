// Paths fitted into a label: whatever the letters, the result fits, keeps its start and
// its file name, and a path that fits stays whole.

#include <gtest/gtest.h>

#include <QLabel>
#include <random>

#include "ui/ElidedPath.h"

namespace {

// Paths like those of a temporary folder: random letters in the folder names, so that
// the widths of the kept parts and of the ellipsis fall on every fraction of a pixel.
QString RandomPath(std::mt19937& random) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.";
    std::uniform_int_distribution<int> letter(0, sizeof kLetters - 2);
    std::uniform_int_distribution<int> length(1, 24);
    QString path = QStringLiteral("/tmp");
    for (int folder = 0; folder < 4; ++folder) {
        path += QLatin1Char('/');
        for (int n = length(random); n > 0; --n) path += QLatin1Char(kLetters[letter(random)]);
    }
    return path + QStringLiteral("/firmware-with-a-long-name-v1.2.3.bin");
}

TEST(ElidedPath, FitsItsWidthAndKeepsTheStartAndTheFileName) {
    const QLabel label;  // the font the window's labels draw with
    const QFontMetrics metrics = label.fontMetrics();
    std::mt19937 random(20261212);
    int elided = 0;
    for (int i = 0; i < 4000; ++i) {
        const QString path = RandomPath(random);
        for (const int width : {450, 301, 260}) {
            const QString shown = ElidePathToWidth(metrics, path, width);
            ASSERT_LE(metrics.horizontalAdvance(shown), width) << path.toStdString() << " in " << width;
            if (shown == path) continue;
            ++elided;
            ASSERT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            ASSERT_TRUE(shown.startsWith(path.left(5))) << shown.toStdString();
            ASSERT_TRUE(shown.endsWith(QStringLiteral(".bin"))) << shown.toStdString();
        }
    }
    EXPECT_GT(elided, 1000) << "the paths were meant to be too long for most widths";
}

TEST(ElidedPath, APathThatFitsStaysWhole) {
    const QLabel label;
    const QFontMetrics metrics = label.fontMetrics();
    const QString path = QStringLiteral("/tmp/s.bin");
    EXPECT_EQ(ElidePathToWidth(metrics, path, metrics.horizontalAdvance(path)), path);
    EXPECT_EQ(ElidePathToWidth(metrics, path, 1000), path);
}

}  // namespace
