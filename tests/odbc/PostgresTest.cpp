/*
 * Exercises DriverConnection and Statement against a live PostgreSQL server, from login to the
 * release of handles. A case connects with the fixture's string, gets a Statement from Execute,
 * moves to a row with Fetch and then reads columns by zero-based index. The connection keeps track
 * of its statements, so disconnecting or destroying it closes them, even after a move. Expected
 * server failures go through ErrorOf, which hands the caught error back for checks of its state,
 * text and number. Tables are temporary and vanish with their session.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/odbc/DriverConnection.h"
#include "platform/odbc/OdbcError.h"
#include "platform/odbc/Statement.h"
#include "tests/odbc/PostgresFixture.h"

namespace platform::odbc {
namespace {

using Postgres = testing::PostgresTest;

// The error of `action`, which must throw an OdbcError.
template <typename Action>
OdbcError ErrorOf(Action action) {
    // Only OdbcError is caught. Another exception leaves the helper and fails the test as an
    // unexpected one.
    try {
        action();
    } catch (const OdbcError& error) {
        return error;
    }
    ADD_FAILURE() << "no OdbcError thrown";
    // ADD_FAILURE does not leave the function, so a value is still needed; the failure is already
    // recorded whatever the caller checks next.
    return OdbcError({}, "none");
}

// Server errors carry their native number above a base of -2147221504, so -2147221497 gives 7. The
// cast comes first so that the addition is done in 64 bits.
std::int64_t ServerNumber(const platform::Error& error) {
    return static_cast<std::int64_t>(error.Number()) + 2147221504;
}

TEST_F(Postgres, ConnectsAndReadsTextIntegersAndNull) {
    DriverConnection connection;
    EXPECT_FALSE(connection.IsConnected());
    connection.Connect(ConnectionString());
    ASSERT_TRUE(connection.IsConnected());
    EXPECT_NE(connection.DriverName().find("psqlodbc"), std::string::npos);

    Statement statement = connection.Execute(
        "SELECT 42 AS answer, 'text' AS word, NULL::int AS nothing, "
        "-9223372036854775807 AS big");
    ASSERT_EQ(statement.ColumnCount(), 4);
    EXPECT_EQ(statement.ColumnName(0), "answer");
    EXPECT_EQ(statement.FindColumn("nothing"), 2);
    // An unknown name gives an empty optional and no exception, unlike an index out of range in
    // Text.
    EXPECT_EQ(statement.FindColumn("missing"), std::nullopt);
    ASSERT_TRUE(statement.Fetch());
    EXPECT_EQ(statement.Integer(0), 42);
    // The column was just read as an integer. Reading it again as text must still work, so a read
    // may not use the value up.
    EXPECT_EQ(statement.Text(0), "42");
    EXPECT_EQ(statement.Text(1), "text");
    EXPECT_FALSE(statement.IsNull(1));
    EXPECT_TRUE(statement.IsNull(2));
    EXPECT_EQ(statement.Text(2), std::nullopt);
    EXPECT_EQ(statement.Integer(2), std::nullopt);
    // One above the lowest 64-bit value: a detour through 32 bits or a double would change it.
    EXPECT_EQ(statement.Integer(3), -9223372036854775807LL);
    try {
        statement.Integer(1);
        ADD_FAILURE() << "read 'text' as an integer";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Number(), errors::kTypeMismatch);
    }
    // The columns are 0 to 3, so 4 is the first index past the end.
    EXPECT_THROW(statement.Text(4), platform::Error);
    EXPECT_FALSE(statement.Fetch());
    EXPECT_THROW(statement.Text(0), platform::Error);  // no current row
}

TEST_F(Postgres, RefusedLoginGivesTheServersMessageAndState) {
    DriverConnection connection;
    const OdbcError error = ErrorOf([&] { connection.Connect(WithPassword("wrong-Secret9")); });
    // psqlodbc reports every refused connection as 08001; other drivers say 28000 or 28P01.
    EXPECT_TRUE(error.SqlState() == "08001" || error.SqlState().rfind("28", 0) == 0)
        << error.SqlState();
    EXPECT_NE(error.Description().find("password authentication failed"), std::string::npos)
        << error.Description();
    // Looks for a bracket anywhere in the text, not just at its start, so no driver prefix may
    // remain inside it either.
    EXPECT_EQ(error.Description().find('['), std::string::npos) << error.Description();
    EXPECT_EQ(error.Description().find("wrong-Secret9"), std::string::npos);
    // The number packed into the platform error and the one kept from the driver must agree.
    EXPECT_EQ(ServerNumber(error), error.NativeError());
    EXPECT_FALSE(connection.IsConnected());

    // The failed attempt leaves nothing behind: the same object connects afterwards.
    connection.Connect(ConnectionString());
    EXPECT_TRUE(connection.IsConnected());
}

TEST_F(Postgres, ParametersStayValuesWhateverTheyHold) {
    DriverConnection connection;
    connection.Connect(ConnectionString());
    connection.Execute("CREATE TEMP TABLE items (id int, value text)");
    // The index of a value is its id in the table. The values hold what breaks when pasted into
    // SQL or converted carelessly: quotes, a statement end, the markers ? and $1, a backslash,
    // characters of two to four UTF-8 bytes, and an empty string, which must stay distinct from
    // the NULL at the end.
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
        // Parameters are passed as text, the id included, so the SQL casts it to match the int
        // column.
        connection.Execute("INSERT INTO items (id, value) VALUES (CAST(? AS int), ?)",
                           {std::to_string(i), values[i]});
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        Statement byId = connection.Execute("SELECT value FROM items WHERE id = CAST(? AS int)",
                                            {std::to_string(i)});
        ASSERT_TRUE(byId.Fetch());
        // Both sides are optionals, so the NULL row is compared too: it must come back empty, and
        // the empty string must come back as a string.
        EXPECT_EQ(byId.Text(0), values[i]);
        EXPECT_FALSE(byId.Fetch());
        // In SQL, value = NULL is never true, so the NULL entry would count 0 rows and is left
        // out.
        if (values[i]) {
            // Compared by the server as a value: the injection attempts match only themselves.
            Statement byValue =
                connection.Execute("SELECT count(*) FROM items WHERE value = ?", {values[i]});
            ASSERT_TRUE(byValue.Fetch());
            EXPECT_EQ(byValue.Integer(0), 1);
        }
    }
    // Had the DROP TABLE text run as SQL, this query would fail. Otherwise all seven rows are
    // there.
    Statement all = connection.Execute("SELECT count(*) FROM items");
    ASSERT_TRUE(all.Fetch());
    EXPECT_EQ(all.Integer(0), static_cast<std::int64_t>(values.size()));
}

TEST_F(Postgres, LongTextArrivesWhole) {
    DriverConnection connection;
    connection.Connect(ConnectionString());
    connection.Execute("CREATE TEMP TABLE long_text (body text)");
    // A megabyte of mixed one- to four-byte characters, so that pieces of the chunked read end
    // in the middle of multi-byte characters and of surrogate pairs.
    std::string body;
    // 13 bytes: four one-byte characters and one each of two, three and four bytes.
    const std::string pattern = "abc\xC3\xA9\xE8\xA1\xA8\xF0\x9F\x98\x80z";
    while (body.size() < 1024 * 1024) {
        body += pattern;
        // Appending the current length, first 13 and then 28, makes the repeats differ, so a lost,
        // doubled or swapped piece shows up. It also varies the step, which shifts the characters
        // against the piece boundaries.
        body += std::to_string(body.size());
    }
    connection.Execute("INSERT INTO long_text (body) VALUES (?)", {body});
    Statement statement = connection.Execute("SELECT body, length(body) FROM long_text");
    ASSERT_TRUE(statement.Fetch());
    const std::optional<std::string> back = statement.Text(0);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->size(), body.size());
    // Compared inside EXPECT_TRUE, a mismatch does not print two strings of a megabyte each.
    EXPECT_TRUE(*back == body);

    // Made by the server, so the read is checked apart from the binding.
    Statement made = connection.Execute("SELECT repeat('x', 1048576) || 'end'");
    ASSERT_TRUE(made.Fetch());
    // The closing "end" lies past the full megabyte, so a dropped last piece is noticed.
    EXPECT_EQ(made.Text(0), std::string(1048576, 'x') + "end");
}

TEST_F(Postgres, UnicodeNamesSurviveTheRoundTrip) {
    DriverConnection connection;
    connection.Connect(ConnectionString());
    // The literal is split because a hex escape takes in all hex digits that follow: without the
    // break, the e would become part of \x9F.
    const std::string table =
        "Stra\xC3\x9F"
        "e_\xE8\xA1\xA8";
    const std::string column = "Spalte_\xC3\xBC_\xF0\x9F\x98\x80";
    connection.Execute("CREATE TEMP TABLE \"" + table + "\" (\"" + column + "\" text)");
    connection.Execute("INSERT INTO \"" + table + "\" VALUES (?)", {"\xC3\xA4\xC3\xB6\xC3\xBC"});

    Statement rows = connection.Execute("SELECT * FROM \"" + table + "\"");
    ASSERT_EQ(rows.ColumnCount(), 1);
    EXPECT_EQ(rows.ColumnName(0), column);
    ASSERT_TRUE(rows.Fetch());
    EXPECT_EQ(rows.Text(0), "\xC3\xA4\xC3\xB6\xC3\xBC");

    // The table name went in as SQL text when the table was created and is a bound value here. The
    // row is found only if both ways encode it alike.
    Statement catalogue = connection.Execute(
        "SELECT table_name, column_name FROM information_schema.columns WHERE table_name = ?",
        {table});
    ASSERT_TRUE(catalogue.Fetch());
    EXPECT_EQ(catalogue.Text(0), table);
    EXPECT_EQ(catalogue.Text(1), column);
}

TEST_F(Postgres, FailingStatementsGiveTheServersDiagnostics) {
    struct Case {
        const char* sql;
        const char* sqlState;
        const char* messagePart;
    };
    // SELECT 1/0 is well formed and fails on evaluation, while the others fail on syntax or
    // unknown names. All must arrive in the same shape.
    const std::vector<Case> cases = {
        {"SELECT * FROM no_such_table", "42P01", "no_such_table"},
        {"SELEC 1", "42601", "syntax error"},
        {"SELECT 1/0", "22012", "division by zero"},
        {"SELECT no_such_column FROM (SELECT 1 AS a) t", "42703", "no_such_column"},
    };
    DriverConnection connection;
    connection.Connect(ConnectionString());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const OdbcError error = ErrorOf([&] { connection.Execute(c.sql); });
        EXPECT_EQ(error.SqlState(), c.sqlState);
        EXPECT_NE(error.Description().find(c.messagePart), std::string::npos)
            << error.Description();
        EXPECT_EQ(error.Description().rfind("[", 0), std::string::npos) << error.Description();
        EXPECT_EQ(ServerNumber(error), error.NativeError());
        // A failed statement leaves the connection usable.
        Statement next = connection.Execute("SELECT 1");
        ASSERT_TRUE(next.Fetch());
        EXPECT_EQ(next.Integer(0), 1);
    }
}

TEST_F(Postgres, QueryTimeoutCancelsALongStatement) {
    DriverConnection connection;
    EXPECT_EQ(connection.QueryTimeout(), DriverConnection::kDefaultQueryTimeout);
    // Set before Connect, so the limit must be kept and applied to statements made later.
    connection.SetQueryTimeout(std::chrono::seconds(1));
    connection.Connect(ConnectionString());
    const OdbcError error = ErrorOf([&] { connection.Execute("SELECT pg_sleep(10)"); });
    // psqlodbc cancels through the server, which reports query_canceled; others say HYT00.
    EXPECT_TRUE(error.SqlState() == "HYT00" || error.SqlState() == "57014") << error.SqlState();
    EXPECT_NE(error.Description(), "");

    // Within the limit a statement runs, and the connection is still usable.
    Statement quick = connection.Execute("SELECT pg_sleep(0.1), 7");
    ASSERT_TRUE(quick.Fetch());
    // Column 0 is the result of pg_sleep, so the 7 is in column 1.
    EXPECT_EQ(quick.Integer(1), 7);
}

TEST_F(Postgres, StatementsFailCleanlyAfterDisconnectAndReconnectWorks) {
    DriverConnection connection;
    connection.Connect(ConnectionString());
    // Two rows with only one fetched, so the cursor is still open when the connection goes away.
    Statement open = connection.Execute("SELECT 1 UNION ALL SELECT 2");
    ASSERT_TRUE(open.Fetch());
    Statement moved = std::move(open);  // the connection must follow the move
    connection.Disconnect();
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_FALSE(moved.IsOpen());

    // Used for statement and connection calls alike: after a disconnect, each must give the same
    // number and text, not a driver error about an invalid handle.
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

TEST_F(Postgres, AStatementMayOutliveItsConnectionObject) {
    // The optional lives outside the block, so the statement is still there when the connection's
    // destructor has run.
    std::optional<Statement> statement;
    {
        DriverConnection connection;
        connection.Connect(ConnectionString());
        statement.emplace(connection.Execute("SELECT 1"));
    }
    // The connection freed the handle; the statement neither frees it again nor reaches it.
    EXPECT_FALSE(statement->IsOpen());
    EXPECT_THROW(statement->Fetch(), platform::Error);
    // Runs the statement's destructor now, after its connection is gone; a second release of the
    // handle would happen here.
    statement.reset();
}

TEST_F(Postgres, CountsEveryStatementSentAndNothingElse) {
    DriverConnection connection;
    connection.Connect(ConnectionString());
    const std::uint64_t before = connection.StatementCount();
    // The total is shared by all connections of the process and includes earlier tests, so the
    // checks compare differences.
    const std::uint64_t totalBefore = DriverConnection::TotalStatementCount();

    Statement statement = connection.Execute("SELECT 1 UNION ALL SELECT 2");
    while (statement.Fetch()) {
    }
    // Fetching the two rows adds nothing; only the Execute counts.
    EXPECT_EQ(connection.StatementCount(), before + 1);
    statement.Execute("SELECT ?", {"x"});
    EXPECT_THROW(connection.Execute("SELECT * FROM no_such_table"), OdbcError);
    // Text that is not UTF-8 is refused before anything is sent.
    EXPECT_THROW(statement.Execute("SELECT ?", {std::string("caf\xE9")}), platform::Error);
    // The three are the UNION query, the first SELECT ? and the query on the missing table.
    EXPECT_EQ(connection.StatementCount(), before + 3);  // the refused one was sent too
    EXPECT_EQ(DriverConnection::TotalStatementCount(), totalBefore + 3);

    connection.Disconnect();
    EXPECT_THROW(connection.Execute("SELECT 1"), platform::Error);  // never sent
    EXPECT_EQ(connection.StatementCount(), before + 3);
}

TEST_F(Postgres, WalksMultipleResults) {
    DriverConnection connection;
    connection.Connect(ConnectionString());
    Statement statement = connection.Execute("SELECT 1 AS a; SELECT 'b' AS b, 2 AS c");
    ASSERT_EQ(statement.ColumnCount(), 1);
    ASSERT_TRUE(statement.Fetch());
    EXPECT_EQ(statement.Integer(0), 1);
    // Moves on to the second result, whose columns replace those of the first.
    ASSERT_TRUE(statement.NextResult());
    ASSERT_EQ(statement.ColumnCount(), 2);
    EXPECT_EQ(statement.ColumnName(1), "c");
    ASSERT_TRUE(statement.Fetch());
    EXPECT_EQ(statement.Text(0), "b");
    EXPECT_FALSE(statement.NextResult());
    // Past the last result no columns are left over from the one before.
    EXPECT_EQ(statement.ColumnCount(), 0);
}

TEST_F(Postgres, CloseCursorDropsTheRestAndTheStatementRunsAgain) {
    DriverConnection connection;
    connection.Connect(ConnectionString());
    Statement statement = connection.Execute("SELECT generate_series(1, 1000)");
    ASSERT_TRUE(statement.Fetch());
    // Gives up the 999 rows not yet fetched.
    statement.CloseCursor();
    EXPECT_EQ(statement.ColumnCount(), 0);
    // A closed cursor reads as the end of the rows, whereas Fetch throws after a disconnect.
    EXPECT_FALSE(statement.Fetch());
    // The same Statement must accept new SQL with parameters, with nothing left of the old result.
    statement.Execute("SELECT ? || ?", {"a", "b"});
    ASSERT_TRUE(statement.Fetch());
    EXPECT_EQ(statement.Text(0), "ab");
}

}  // namespace
}  // namespace platform::odbc
