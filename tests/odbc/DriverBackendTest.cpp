/*
 * Runs one set of tests through DriverConnection and Statement against real servers, once per
 * backend. Each test takes its SQL fragments and expected messages from the DriverBackend built in
 * SetUp, opens its own connection and uses temporary tables where it needs them. Together they
 * cover reading and binding values, server diagnostics, timeouts, the state after a disconnect and
 * the statement counters. An error reported by the driver is expected as OdbcError, and a misuse
 * of the layer as platform::Error.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/odbc/DriverConnection.h"
#include "platform/odbc/OdbcError.h"
#include "platform/odbc/Statement.h"
#include "tests/odbc/DriverBackend.h"

namespace platform::odbc {
namespace {

// The layer's tests, written once and run against each backend whose server is named.
struct BackendParam {
    const char* name;
    // A function and not a ready backend, so the environment and the server are looked at when a
    // test runs and not while the tests are being registered.
    testing::DriverBackend (*make)();
};

// Builds the backend of the current parameter before each test. GTEST_SKIP in SetUp also keeps the
// test body from running, so the bodies may use the connection string without checking it.
class Backend : public ::testing::TestWithParam<BackendParam> {
protected:
    void SetUp() override {
        backend_ = GetParam().make();
        if (!backend_.connectionString) {
            GTEST_SKIP() << "no " << backend_.name << " server is named (see the README)";
        }
    }
    // Must not be called unless SetUp found a string, since it dereferences the optional.
    const std::string& ConnectionString() const { return *backend_.connectionString; }
    std::string Temporary(const std::string& name) const { return backend_.temporaryPrefix + name; }

    testing::DriverBackend backend_;
};

// The error of `action`, which must throw an OdbcError.
template <typename Action>
OdbcError ErrorOf(Action action) {
    // An exception of another type leaves this function and fails the test. When nothing is
    // thrown, the failure is recorded and an empty error is returned, so the caller's checks still
    // have an object to look at.
    try {
        action();
    } catch (const OdbcError& error) {
        return error;
    }
    ADD_FAILURE() << "no OdbcError thrown";
    return OdbcError({}, "none");
}

// Takes the base off again, so the result can be compared with NativeError().
std::int64_t ServerNumber(const platform::Error& error) {
    return static_cast<std::int64_t>(error.Number()) - platform::Error::kServerErrorBase;
}

TEST_P(Backend, ConnectsAndReadsTextIntegersAndNull) {
    DriverConnection connection;
    EXPECT_FALSE(connection.IsConnected());
    connection.Connect(ConnectionString());
    ASSERT_TRUE(connection.IsConnected());
    EXPECT_NE(connection.DriverName().find(backend_.driverNamePart), std::string::npos)
        << connection.DriverName();

    // One row covers the conversions. -9223372036854775807 is one above the lowest 64-bit value,
    // so a detour through a double would change it.
    Statement statement = connection.Execute(
        "SELECT 42 AS answer, 'text' AS word, CAST(NULL AS int) AS nothing, "
        "-9223372036854775807 AS big");
    ASSERT_EQ(statement.ColumnCount(), 4);
    EXPECT_EQ(statement.ColumnName(0), "answer");
    EXPECT_EQ(statement.FindColumn("nothing"), 2);
    EXPECT_EQ(statement.FindColumn("missing"), std::nullopt);
    ASSERT_TRUE(statement.Fetch());
    EXPECT_EQ(statement.Integer(0), 42);
    EXPECT_EQ(statement.Text(0), "42");
    EXPECT_EQ(statement.Text(1), "text");
    EXPECT_FALSE(statement.IsNull(1));
    EXPECT_TRUE(statement.IsNull(2));
    EXPECT_EQ(statement.Text(2), std::nullopt);
    EXPECT_EQ(statement.Integer(2), std::nullopt);
    EXPECT_EQ(statement.Integer(3), -9223372036854775807LL);
    try {
        statement.Integer(1);
        ADD_FAILURE() << "read 'text' as an integer";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Number(), errors::kTypeMismatch);
    }
    // Columns count from 0, so with four of them index 4 is the first one outside.
    EXPECT_THROW(statement.Text(4), platform::Error);
    EXPECT_FALSE(statement.Fetch());
    EXPECT_THROW(statement.Text(0), platform::Error);  // no current row
}

TEST_P(Backend, RefusedLoginGivesTheServersMessageAndState) {
    DriverConnection connection;
    const OdbcError error = ErrorOf([&] { connection.Connect(backend_.wrongPassword); });
    EXPECT_NE(error.Description().find(backend_.refusedLoginPart), std::string::npos)
        << error.Description();
    // No bracket may be left in the message, which shows that the vendor tags were removed. The
    // password that was tried must not be repeated either.
    EXPECT_EQ(error.Description().find('['), std::string::npos) << error.Description();
    EXPECT_EQ(error.Description().find("wrong-Secret9"), std::string::npos);
    EXPECT_EQ(ServerNumber(error), error.NativeError());
    EXPECT_FALSE(connection.IsConnected());

    // The failed attempt leaves nothing behind: the same object connects afterwards.
    connection.Connect(ConnectionString());
    EXPECT_TRUE(connection.IsConnected());
}

TEST_P(Backend, ParametersStayValuesWhateverTheyHold) {
    DriverConnection connection;
    connection.Connect(ConnectionString());
    const std::string items = Temporary("items");
    connection.Execute(backend_.createTemporary(items, "id int, value " + backend_.longText));
    // One literal is split after \x9F because the "e" that follows would be read as a further hex
    // digit. The empty string and the null are both in the list, to show that they stay different.
    const std::vector<std::optional<std::string>> values = {
        "O'Brien",
        "'; DROP TABLE items; --",
        "x' OR '1'='1",
        "a ? b $1 \\ \"quoted\"",
        "",
        "Stra\xC3\x9F"
        "e \xE8\xA1\xA8 \xF0\x9F\x98\x80",
        std::nullopt,
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The row number is sent as text like the other parameters, and the cast makes the server
        // turn it into an int.
        connection.Execute("INSERT INTO " + items + " (id, value) VALUES (CAST(? AS int), ?)",
                           {std::to_string(i), values[i]});
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        Statement byId = connection.Execute(
            "SELECT value FROM " + items + " WHERE id = CAST(? AS int)", {std::to_string(i)});
        ASSERT_TRUE(byId.Fetch());
        EXPECT_EQ(byId.Text(0), values[i]);
        EXPECT_FALSE(byId.Fetch());
        // Null is left out because value = NULL is not true for a row in SQL, so the count would
        // be 0 and not 1.
        if (values[i]) {
            // Compared by the server as a value: the injection attempts match only themselves.
            Statement byValue = connection.Execute(
                "SELECT count(*) FROM " + items + " WHERE value = ?", {values[i]});
            ASSERT_TRUE(byValue.Fetch());
            EXPECT_EQ(byValue.Integer(0), 1);
        }
    }
    Statement all = connection.Execute("SELECT count(*) FROM " + items);
    ASSERT_TRUE(all.Fetch());
    EXPECT_EQ(all.Integer(0), static_cast<std::int64_t>(values.size()));
}

TEST_P(Backend, LongTextArrivesWhole) {
    DriverConnection connection;
    connection.Connect(ConnectionString());
    const std::string table = Temporary("long_text");
    connection.Execute(backend_.createTemporary(table, "body " + backend_.longText));
    // A megabyte of mixed one- to four-byte characters, so that pieces of the chunked read end
    // in the middle of multi-byte characters and of surrogate pairs.
    std::string body;
    // The pattern is 13 bytes, and the running size is added after it: "13" makes the body 15
    // bytes long, then "28" makes it 30. The changing numbers make a lost, doubled or swapped
    // piece visible.
    const std::string pattern = "abc\xC3\xA9\xE8\xA1\xA8\xF0\x9F\x98\x80z";
    while (body.size() < 1024 * 1024) {
        body += pattern;
        body += std::to_string(body.size());
    }
    if (backend_.longUnicodeParameters) {
        connection.Execute("INSERT INTO " + table + " (body) VALUES (?)", {body});
        Statement statement = connection.Execute("SELECT body FROM " + table);
        ASSERT_TRUE(statement.Fetch());
        const std::optional<std::string> back = statement.Text(0);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->size(), body.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
        EXPECT_TRUE(*back == body);
    }

    // Made by the server, so the read is checked apart from the binding.
    Statement made = connection.Execute("SELECT " + backend_.repeated);
    ASSERT_TRUE(made.Fetch());
    EXPECT_EQ(made.Text(0), std::string(1048576, 'x') + "end");
}

TEST_P(Backend, UnicodeNamesSurviveTheRoundTrip) {
    DriverConnection connection;
    connection.Connect(ConnectionString());
    const std::string table = Temporary(
        "Stra\xC3\x9F"
        "e_\xE8\xA1\xA8");
    const std::string column = backend_.supplementaryInNames ? "Spalte_\xC3\xBC_\xF0\x9F\x98\x80"
                                                             : "Spalte_\xC3\xBC_\xE8\xA1\xA8";
    // The prefix is already part of the name when it is quoted, so on SQL Server the # stands
    // inside the brackets.
    connection.Execute(backend_.createTemporary(backend_.quote(table),
                                                backend_.quote(column) + " " + backend_.longText));
    connection.Execute("INSERT INTO " + backend_.quote(table) + " VALUES (?)",
                       {"\xC3\xA4\xC3\xB6\xC3\xBC"});

    Statement rows = connection.Execute("SELECT * FROM " + backend_.quote(table));
    ASSERT_EQ(rows.ColumnCount(), 1);
    EXPECT_EQ(rows.ColumnName(0), column);
    ASSERT_TRUE(rows.Fetch());
    EXPECT_EQ(rows.Text(0), "\xC3\xA4\xC3\xB6\xC3\xBC");
    rows.CloseCursor();
    if (!backend_.temporaryTablesInCatalogue) {
        return;
    }
    // The table name is sent as a parameter here, so it goes in without identifier quotes and must
    // match the stored name exactly.
    Statement catalogue = connection.Execute(
        "SELECT table_name, column_name FROM information_schema.columns WHERE table_name = ?",
        {table});
    ASSERT_TRUE(catalogue.Fetch());
    EXPECT_EQ(catalogue.Text(0), table);
    EXPECT_EQ(catalogue.Text(1), column);
}

TEST_P(Backend, FailingStatementsGiveTheServersDiagnostics) {
    DriverConnection connection;
    connection.Connect(ConnectionString());
    for (const auto& c : backend_.failures) {
        SCOPED_TRACE(c.sql);
        const OdbcError error = ErrorOf([&] { connection.Execute(c.sql); });
        if (!c.sqlState.empty()) {
            EXPECT_EQ(error.SqlState(), c.sqlState);
        }
        EXPECT_NE(error.Description().find(c.messagePart), std::string::npos)
            << error.Description();
        // rfind with position 0 looks at the very start alone, so a message may hold brackets
        // further on.
        EXPECT_EQ(error.Description().rfind("[", 0), std::string::npos) << error.Description();
        EXPECT_EQ(ServerNumber(error), error.NativeError());
        // A failed statement leaves the connection usable.
        Statement next = connection.Execute("SELECT 1");
        ASSERT_TRUE(next.Fetch());
        EXPECT_EQ(next.Integer(0), 1);
    }
}

TEST_P(Backend, QueryTimeoutCancelsALongStatement) {
    DriverConnection connection;
    EXPECT_EQ(connection.QueryTimeout(), DriverConnection::kDefaultQueryTimeout);
    // Set before connecting, so the limit has to carry over to statements made later. One second
    // is well below the ten seconds that the slow statement runs.
    connection.SetQueryTimeout(std::chrono::seconds(1));
    connection.Connect(ConnectionString());
    const OdbcError error = ErrorOf([&] { connection.Execute(backend_.slow); });
    // psqlodbc cancels through the server, which reports query_canceled; others say HYT00.
    EXPECT_TRUE(error.SqlState() == "HYT00" || error.SqlState() == "57014") << error.SqlState();
    EXPECT_NE(error.Description(), "");

    // Within the limit a statement runs, and the connection is still usable.
    if (backend_.usableAfterTimeout) {
        Statement quick = connection.Execute("SELECT 7");
        ASSERT_TRUE(quick.Fetch());
        EXPECT_EQ(quick.Integer(0), 7);
    }
}

TEST_P(Backend, StatementsFailCleanlyAfterDisconnectAndReconnectWorks) {
    DriverConnection connection;
    connection.Connect(ConnectionString());
    // Two rows with one fetched leave the result unfinished, so the disconnect meets a statement
    // that is still in use.
    Statement open = connection.Execute("SELECT 1 UNION ALL SELECT 2");
    ASSERT_TRUE(open.Fetch());
    Statement moved = std::move(open);  // the connection must follow the move
    connection.Disconnect();
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_FALSE(moved.IsOpen());

    // Expects the same closed-object number and text whether the call goes through the old
    // statement, the connection or a new Statement.
    const auto expectClosed = [](auto action) {
        try {
            action();
            ADD_FAILURE() << "no error after disconnect";
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.Number(), errors::kObjectClosed);
            EXPECT_EQ(error.Description(), errors::kObjectClosedText);
        }
    };
    expectClosed([&] { moved.Fetch(); });
    expectClosed([&] { moved.Execute("SELECT 1"); });
    expectClosed([&] { moved.NextResult(); });
    expectClosed([&] { connection.Execute("SELECT 1"); });
    expectClosed([&] { Statement made(connection); });
    connection.Disconnect();  // a second disconnect does nothing

    connection.Connect(ConnectionString());
    Statement again = connection.Execute("SELECT 3");
    ASSERT_TRUE(again.Fetch());
    EXPECT_EQ(again.Integer(0), 3);
    EXPECT_THROW(connection.Connect(ConnectionString()), platform::Error);  // already connected
}

TEST_P(Backend, AStatementMayOutliveItsConnectionObject) {
    // The optional lets the statement live outside the block and be destroyed by reset() while the
    // test is still running.
    std::optional<Statement> statement;
    {
        DriverConnection connection;
        connection.Connect(ConnectionString());
        statement.emplace(connection.Execute("SELECT 1"));
    }
    // The connection freed the handle; the statement neither frees it again nor reaches it.
    EXPECT_FALSE(statement->IsOpen());
    EXPECT_THROW(statement->Fetch(), platform::Error);
    statement.reset();
}

TEST_P(Backend, CountsEveryStatementSentAndNothingElse) {
    DriverConnection connection;
    connection.Connect(ConnectionString());
    // Both counters are compared with a starting value. The total is static and goes beyond this
    // connection, so other tests in the process may have raised it already.
    const std::uint64_t before = connection.StatementCount();
    const std::uint64_t totalBefore = DriverConnection::TotalStatementCount();

    Statement statement = connection.Execute("SELECT 1 UNION ALL SELECT 2");
    while (statement.Fetch()) {
    }
    EXPECT_EQ(connection.StatementCount(), before + 1);
    // This is the second counted statement, and the failing one after it is the third. The text
    // ending in \xE9 adds nothing: that byte starts a three-byte UTF-8 sequence, but the text
    // stops there.
    statement.Execute("SELECT ?", {"x"});
    EXPECT_THROW(connection.Execute("SELECT * FROM no_such_table"), OdbcError);
    // Text that is not UTF-8 is refused before anything is sent.
    EXPECT_THROW(statement.Execute("SELECT ?", {std::string("caf\xE9")}), platform::Error);
    EXPECT_EQ(connection.StatementCount(), before + 3);  // the refused one was sent too
    EXPECT_EQ(DriverConnection::TotalStatementCount(), totalBefore + 3);

    connection.Disconnect();
    EXPECT_THROW(connection.Execute("SELECT 1"), platform::Error);  // never sent
    EXPECT_EQ(connection.StatementCount(), before + 3);
}

TEST_P(Backend, WalksMultipleResults) {
    DriverConnection connection;
    connection.Connect(ConnectionString());
    Statement statement = connection.Execute("SELECT 1 AS a; SELECT 'b' AS b, 2 AS c");
    ASSERT_EQ(statement.ColumnCount(), 1);
    ASSERT_TRUE(statement.Fetch());
    EXPECT_EQ(statement.Integer(0), 1);
    // Some servers put a row count of their own between the two results.
    bool more = statement.NextResult();
    // A result without columns is a row count and is skipped. Testing more first ends the loop
    // when no result is left.
    while (more && statement.ColumnCount() == 0) {
        more = statement.NextResult();
    }
    ASSERT_TRUE(more);
    ASSERT_EQ(statement.ColumnCount(), 2);
    EXPECT_EQ(statement.ColumnName(1), "c");
    ASSERT_TRUE(statement.Fetch());
    EXPECT_EQ(statement.Text(0), "b");
    while (statement.NextResult()) {
        EXPECT_EQ(statement.ColumnCount(), 0);  // nothing but row counts follows
    }
    EXPECT_EQ(statement.ColumnCount(), 0);
}

TEST_P(Backend, CloseCursorDropsTheRestAndTheStatementRunsAgain) {
    DriverConnection connection;
    connection.Connect(ConnectionString());
    // Builds a result of 500 rows, so that 499 are still unread when the cursor is closed.
    std::string many = "SELECT 1";
    for (int i = 2; i <= 500; ++i) {
        many += " UNION ALL SELECT " + std::to_string(i);
    }
    Statement statement = connection.Execute(many);
    ASSERT_TRUE(statement.Fetch());
    statement.CloseCursor();
    EXPECT_EQ(statement.ColumnCount(), 0);
    // A closed cursor reads as an empty result: Fetch returns false here, while after a disconnect
    // it throws.
    EXPECT_FALSE(statement.Fetch());
    statement.Execute("SELECT " + backend_.joinTwo, {"a", "b"});
    ASSERT_TRUE(statement.Fetch());
    EXPECT_EQ(statement.Text(0), "ab");
}

// The lambda's text becomes the last part of the test name, where GoogleTest allows letters,
// digits and underscores and needs a different text for each parameter.
INSTANTIATE_TEST_SUITE_P(Servers, Backend,
                         ::testing::Values(BackendParam{"Postgres", &testing::Postgres},
                                           BackendParam{"SqlServer", &testing::SqlServer}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform::odbc
