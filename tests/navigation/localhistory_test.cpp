// The local history store on its own: where versions go, in which order they
// come back, the limits, and names that must not leave the store's folder.

#include "navigation/localhistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Server key shared by the tests; ServerKey joins host and port with an underscore and keeps the
// dots, as the Folder check below shows.
const QString kServer = TLocalHistory::ServerKey("127.0.0.1", 5002);

// Round trip through Keep, Versions and Read: Versions lists the newest first, so index 0 holds
// the second text and index 1 the first.
TEST(LocalHistory, KeepsVersionsNewestFirstAndReadsThemBack)
{
    // QTemporaryDir removes its folder when it goes out of scope, so each test starts from an
    // empty store.
    QTemporaryDir root;
    TLocalHistory history(root.path());
    // A routine with nothing kept gives an empty list rather than an error.
    EXPECT_TRUE(history.Versions(kServer, "DEMO").isEmpty());

    const QByteArray first = "DEMO ; one\n q\n";
    const QByteArray second = "DEMO ; two\n w 1\n q\n";
    ASSERT_TRUE(history.Keep(kServer, "DEMO", first));
    ASSERT_TRUE(history.Keep(kServer, "DEMO", second));
    EXPECT_FALSE(history.Keep(kServer, "DEMO", second));  // the same text again is not a new version

    const QList<THistoryVersion> versions = history.Versions(kServer, "DEMO");
    ASSERT_EQ(versions.size(), 2);
    EXPECT_EQ(history.Read(kServer, "DEMO", versions[0].Id), second);
    EXPECT_EQ(history.Read(kServer, "DEMO", versions[1].Id), first);
    EXPECT_EQ(versions[0].Size, second.size());
    EXPECT_EQ(versions[1].Size, first.size());
    // Both versions are kept moments apart and may share a timestamp, hence greater-or-equal
    // rather than strictly greater.
    EXPECT_GE(versions[0].Time, versions[1].Time);
    // The version time is compared with the current UTC time; a time stored with a zone offset of
    // an hour or more would fail the sixty-second bound.
    EXPECT_LE(qAbs(versions[0].Time.secsTo(QDateTime::currentDateTimeUtc())), 60);

    // Per server and routine; a percent routine lives in "_NAME".
    EXPECT_EQ(history.Folder(kServer, "%DEMO"), root.path() + QStringLiteral("/127.0.0.1_5002/_DEMO"));
    // The percent routine gets a folder of its own, so its single version does not mix with the
    // two kept for DEMO.
    ASSERT_TRUE(history.Keep(kServer, "%DEMO", "x\n"));
    EXPECT_EQ(history.Versions(kServer, "%DEMO").size(), 1);
    // The same host on another port is a different server key, so DEMO has no versions there.
    EXPECT_EQ(history.Versions(TLocalHistory::ServerKey("127.0.0.1", 5003), "DEMO").size(), 0);
    // Masking the server folder's permissions with group-read, other-read and other-write must
    // leave no bits set, so only the owner can read the folder.
    EXPECT_EQ(QFileInfo(root.path() + QStringLiteral("/127.0.0.1_5002")).permissions()
                  & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}

TEST(LocalHistory, PrunesToTheCountAndSizeLimitsKeepingTheNewest)
{
    QTemporaryDir root;
    // The second constructor argument is the limit on versions per routine.
    TLocalHistory byCount(root.path() + QStringLiteral("/count"), 3);
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(byCount.Keep(kServer, "R", "version " + QByteArray::number(i) + "\n"));
    const QList<THistoryVersion> kept = byCount.Versions(kServer, "R");
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(byCount.Read(kServer, "R", kept[0].Id), "version 5\n");
    EXPECT_EQ(byCount.Read(kServer, "R", kept[2].Id), "version 3\n");

    // The third argument is the byte limit per routine; the count limit of 50 is high enough not
    // to interfere.
    TLocalHistory bySize(root.path() + QStringLiteral("/size"), 50, 25);
    ASSERT_TRUE(bySize.Keep(kServer, "R", QByteArray(10, 'a')));
    ASSERT_TRUE(bySize.Keep(kServer, "R", QByteArray(10, 'b')));
    // Trace: 10 + 10 + 10 = 30 bytes is over 25, so the 'a' version is dropped and 20 bytes
    // remain.
    ASSERT_TRUE(bySize.Keep(kServer, "R", QByteArray(10, 'c')));  // 30 bytes: the oldest goes
    EXPECT_EQ(bySize.Versions(kServer, "R").size(), 2);
    // The 40-byte version alone exceeds 25, so every older version is pruned but the new one
    // itself stays.
    ASSERT_TRUE(bySize.Keep(kServer, "R", QByteArray(40, 'd')));  // over the limit alone: still kept
    const QList<THistoryVersion> big = bySize.Versions(kServer, "R");
    ASSERT_EQ(big.size(), 1);
    EXPECT_EQ(big[0].Size, 40);

    // A lower count set later (the Options dialog) applies from the next version on.
    byCount.SetMaxVersions(2);
    // The store held versions 5, 4, 3; keeping 6 makes four, and pruning to the new limit of 2
    // leaves 6 and 5.
    ASSERT_TRUE(byCount.Keep(kServer, "R", "version 6\n"));
    const QList<THistoryVersion> fewer = byCount.Versions(kServer, "R");
    ASSERT_EQ(fewer.size(), 2);
    EXPECT_EQ(byCount.Read(kServer, "R", fewer[1].Id), "version 5\n");
}

TEST(LocalHistory, NamesNeverLeaveTheStore)
{
    QTemporaryDir root;
    TLocalHistory history(root.path() + QStringLiteral("/h"));
    // Rejected routine names: one climbing out of the folder, one starting with a digit, one with
    // an underscore (the character the store uses for a leading percent) and an empty one. For
    // each, Keep fails and Folder is empty.
    for (const QByteArray &bad : {QByteArray("../DEMO"), QByteArray("1AB"), QByteArray("A_B"), QByteArray()}) {
        EXPECT_FALSE(history.Keep(kServer, bad, "x")) << bad.constData();
        EXPECT_TRUE(history.Folder(kServer, bad).isEmpty()) << bad.constData();
    }
    // The server key is checked as well: ".." and a key containing a slash are refused.
    EXPECT_FALSE(history.Keep(QStringLiteral(".."), "DEMO", "x"));
    EXPECT_FALSE(history.Keep(QStringLiteral("a/b"), "DEMO", "x"));
    // ServerKey turns slashes, colons and percent signs into underscores, so any host becomes one
    // folder name with no separator in it.
    EXPECT_EQ(TLocalHistory::ServerKey("../../etc", 1), QStringLiteral(".._.._etc_1"));
    EXPECT_EQ(TLocalHistory::ServerKey("fe80::1%eth0", 5002), QStringLiteral("fe80__1_eth0_5002"));

    ASSERT_TRUE(history.Keep(kServer, "DEMO", "kept\n"));
    QFile outside(root.path() + QStringLiteral("/secret.m"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("secret");
    outside.close();
    // An Id that climbs out of the routine folder reads as empty bytes, not as the file placed
    // next to the store.
    EXPECT_EQ(history.Read(kServer, "DEMO", QStringLiteral("../../secret.m")), QByteArray());
    // Only the store folder "h" exists under the root, so no rejected name created a folder
    // anywhere. The secret file is not listed because only directories are.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("h")});
}

}  // namespace
