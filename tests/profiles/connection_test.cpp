/*
 * Tests the connection-profile store by writing profiles through WriteConnection or as raw keys
 * through RawIni(), then checking what ReadConnection, ListConnections, DeleteConnection and
 * IsValidConnectionName report. TempSettingsTest supplies the settings folder each test works in.
 * ConnectionTest only adds Profile(), a builder with default values. Together the tests pin down
 * several rules: which stored key names the store uses, the older Host key it still reads, which
 * fields a read leaves alone, how names round-trip, and which names are refused.
 */
#include "tempsettings.h"

#include "session/connection.h"

#include <stdexcept>

class ConnectionTest : public TempSettingsTest {
protected:
    // Fills every field with a default, so each test names only the fields it checks; the argument
    // order follows TConnection's own field order.
    static TConnection Profile(const QString &name, const QString &server = "10.0.0.1", const QString &port = "5002",
                               const QString &database = "USER", const QString &encoding = "CP1251")
    {
        return TConnection{name, server, port, database, encoding};
    }
};

TEST_F(ConnectionTest, NoConnectionsKeyGivesAnEmptyList)
{
    // Starting with a stale entry shows that ListConnections replaces the out-list rather than
    // appending to it.
    QStringList list{"stale"};
    ListConnections(list);
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(ConnectionTest, WrittenProfileReadsBackWithItsEncodingAndKeepsTheName)
{
    WriteConnection(Profile("Prod", "db.example", "5003", "%SYS", "KOI-8"));
    EXPECT_EQ(ListConnections(), QStringList{"Prod"});

    TConnection c;
    // Set before the read to show that ReadConnection fills Server, Port, Database and Encoding
    // but leaves the caller's Name as it was.
    c.Name = "caller's own";
    ReadConnection("Prod", c);
    EXPECT_EQ(c.Name, "caller's own");
    EXPECT_EQ(c.Server, "db.example");
    EXPECT_EQ(c.Port, "5003");
    EXPECT_EQ(c.Database, "%SYS");
    EXPECT_EQ(c.Encoding, "KOI-8");

    // The values carry the names of the registry layout.
    auto raw = RawIni();
    raw->beginGroup("Connections/Prod");
    // The expected keys show the server stored as "Address", not "Server"; the name is the group,
    // not a key.
    EXPECT_EQ(raw->childKeys(), (QStringList{"Address", "Database", "Encoding", "Port"}));
}

TEST_F(ConnectionTest, OlderHostValueIsReadAndAddressWins)
{
    {
        // Scoped, so the raw settings object is destroyed, and its values written out, before
        // ReadConnection reads the same store.
        auto raw = RawIni();
        raw->setValue("Connections/Old/Host", "old-host");
        raw->setValue("Connections/Both/Host", "old-host");
        raw->setValue("Connections/Both/Address", "new-host");
    }
    TConnection old, both;
    ReadConnection("Old", old);
    ReadConnection("Both", both);
    EXPECT_EQ(old.Server, "old-host");
    // With both keys present, Address wins over Host: "new-host", not "old-host".
    EXPECT_EQ(both.Server, "new-host");
}

TEST_F(ConnectionTest, MissingValuesAndMissingProfilesLeaveFieldsUntouched)
{
    RawIni()->setValue("Connections/Sparse/Port", "6000");
    // Every field starts with a distinct value, so any field the read overwrote would show.
    const TConnection before{"n", "s", "p", "d", "e"};

    TConnection sparse = before;
    ReadConnection("Sparse", sparse);
    EXPECT_EQ(sparse.Port, "6000");
    EXPECT_EQ(sparse.Server, "s");
    EXPECT_EQ(sparse.Database, "d");
    EXPECT_EQ(sparse.Encoding, "e");

    TConnection missing = before;
    ReadConnection("Nobody", missing);
    EXPECT_EQ(missing.Server, "s");
    EXPECT_EQ(missing.Port, "p");
}

TEST_F(ConnectionTest, NamesWithCharactersTheStoreEscapesRoundTrip)
{
    // The names hold =, ;, brackets, %, #, non-ASCII letters, padding spaces and a quote, all
    // characters an ini file must escape; both lists are sorted because only the set of names is
    // checked, not their order.
    const QStringList names = {"Local demo", "a=b;c", "[section]", "100%", "#1", "Ünïcødé сервер", " padded ",
                               "quote\"d", "Test", "Test2"};
    for (const QString &name : names)
        WriteConnection(Profile(name, "host of " + name));
    QStringList listed = ListConnections();
    listed.sort();
    QStringList expected = names;
    expected.sort();
    EXPECT_EQ(listed, expected);
    for (const QString &name : names) {
        TConnection c;
        ReadConnection(name, c);
        EXPECT_EQ(c.Server, "host of " + name) << name.toStdString();
    }
}

TEST_F(ConnectionTest, NamesTheStoreCannotHoldAreRefusedAndNothingIsWritten)
{
    WriteConnection(Profile("Keep"));
    // Empty, slash, backslash and tab; QSettings reads slash and backslash as group separators, so
    // such a name would address some other key.
    for (const QString &name : {QString(), QString("a/b"), QString("a\\b"), QString("tab\there")}) {
        QString why;
        EXPECT_FALSE(IsValidConnectionName(name, &why)) << name.toStdString();
        EXPECT_FALSE(why.isEmpty());
        // The refusal is a std::invalid_argument from WriteConnection, on top of the false and the
        // reason given by IsValidConnectionName.
        EXPECT_THROW(WriteConnection(Profile(name)), std::invalid_argument) << name.toStdString();
        // Deleting such a name must not remove the Connections key or a subkey.
        DeleteConnection(name);
    }
    EXPECT_EQ(ListConnections(), QStringList{"Keep"});
    TConnection c;
    ReadConnection("Keep", c);
    EXPECT_EQ(c.Server, "10.0.0.1");
}

TEST_F(ConnectionTest, DeleteRemovesOnlyThatProfileAndTheLastLeavesAnEmptyList)
{
    WriteConnection(Profile("Test"));
    WriteConnection(Profile("Test2"));
    DeleteConnection("Test");
    EXPECT_EQ(ListConnections(), QStringList{"Test2"});
    DeleteConnection("Test");  // already gone: nothing happens
    DeleteConnection("Test2");
    EXPECT_TRUE(ListConnections().isEmpty());
    TConnection c;
    ReadConnection("Test2", c);
    // After the delete, the read finds nothing, so Server stays as default-constructed, empty.
    EXPECT_TRUE(c.Server.isEmpty());
}

TEST_F(ConnectionTest, RewritingAProfileUpdatesItsValues)
{
    WriteConnection(Profile("P", "a", "1", "DB1", "CP866"));
    // An empty encoding replaces CP866 instead of being skipped, so the rewrite stores every field
    // as given.
    WriteConnection(Profile("P", "b", "2", "DB2", ""));
    TConnection c;
    ReadConnection("P", c);
    EXPECT_EQ(c.Server, "b");
    EXPECT_EQ(c.Port, "2");
    EXPECT_EQ(c.Database, "DB2");
    EXPECT_EQ(c.Encoding, "");
    // Writing the same name twice keeps a single profile.
    EXPECT_EQ(ListConnections(), QStringList{"P"});
}
