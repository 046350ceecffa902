/*
 * Checks the path from an OLE DB connection string to an ODBC one: ParseOleDbConnectionString
 * turns the text into a SqlServerTarget, and BuildSqlServerConnectionString turns that target and
 * a driver name into key=value pairs. The built strings are read back with ReadOdbc and compared
 * as pairs, so the tests judge what a string means rather than the order of its keys; QuoteValue
 * is also held to its exact text. The refusal tests expect a platform::Error with a fixed number,
 * and where a password is in play they check that it stays out of the message.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/odbc/ConnectionString.h"
#include "platform/odbc/OdbcError.h"
#include "platform/odbc/OleDbConnectionString.h"
#include "platform/odbc/SqlServerTarget.h"

namespace platform::odbc {
namespace {

// Reads an ODBC connection string the way the driver manager does (key=value pairs split at ";",
// a value in braces runs to the matching "}" with "}}" standing for one "}"). Written from the
// ODBC grammar, not from QuoteValue, so that it tells what a driver would see. A key given twice
// keeps every value, so that an injected duplicate shows up.
std::multimap<std::string, std::string> ReadOdbc(const std::string& text) {
    // Different keys are sorted and equal keys keep the order they were read in, so comparing two
    // of these maps ignores the key order of the text but notices a missing, extra or doubled key.
    std::multimap<std::string, std::string> pairs;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t eq = text.find('=', i);
        if (eq == std::string::npos) {
            ADD_FAILURE() << "no '=' after position " << i << " in " << text;
            break;
        }
        const std::string key = text.substr(i, eq - i);
        std::string value;
        std::size_t j = eq + 1;
        if (j < text.size() && text[j] == '{') {
            ++j;
            // With K={a}}b} the 'a' is copied, the braces at 4 and 5 become one and j jumps to 6,
            // 'b' is copied, and the brace at 7 has no partner, so it closes the value a}b. A ';'
            // or '=' met in here is copied like other text.
            for (;;) {
                if (j >= text.size()) {
                    ADD_FAILURE() << "unterminated brace in " << text;
                    return pairs;
                }
                if (text[j] == '}') {
                    if (j + 1 < text.size() && text[j + 1] == '}') {
                        value.push_back('}');
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                value.push_back(text[j++]);
            }
            // Text here can mean that a brace inside the value was not doubled and closed it too
            // early.
            if (j < text.size() && text[j] != ';') {
                ADD_FAILURE() << "text after a closing brace in " << text;
            }
        } else {
            const std::size_t semi = text.find(';', j);
            value = text.substr(j, semi == std::string::npos ? std::string::npos : semi - j);
            j = semi == std::string::npos ? text.size() : semi;
        }
        pairs.emplace(key, value);
        // j stands on the ';' or at the end of the text. One step further skips the separator or
        // ends the loop, so a trailing ';' adds no empty pair.
        i = j + 1;
    }
    return pairs;
}

TEST(QuoteValueTest, QuotesEveryValueSoTheDriverReadsItBack) {
    // The closing brace is doubled and the opening one is not: "}}" becomes four braces between
    // the outer two, while "{" stays single. Plain and empty values are braced as well.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "{}"},
        {"plain", "{plain}"},
        {"a}b", "{a}}b}"},
        {"}}", "{}}}}}"},
        {"{", "{{}"},
        {"x;PWD=y", "{x;PWD=y}"},
        {"x};Driver={evil", "{x}};Driver={evil}"},
    };
    for (const auto& [value, quoted] : cases) {
        EXPECT_EQ(QuoteValue(value), quoted) << value;
        const auto read = ReadOdbc("K=" + quoted);
        // Stops the test unless there is exactly one pair, because the next line dereferences
        // begin(), which is not allowed on an empty map.
        ASSERT_EQ(read.size(), 1u) << value;
        EXPECT_EQ(read.begin()->second, value);
    }
}

TEST(ConnectionStringBuilderTest, HostileValuesStayInsideTheirKey) {
    ConnectionStringBuilder builder;
    builder.Add("Server", "db;UID=sa").Add("UID", "u}{").Add("PWD", "p}; Driver={x}=;");
    // Unquoted, the ";UID=sa" in the server name would be read as a second UID beside the real
    // one, and the comparison would show it as an extra entry.
    const auto read = ReadOdbc(builder.Text());
    const std::multimap<std::string, std::string> expected = {
        {"Server", "db;UID=sa"}, {"UID", "u}{"}, {"PWD", "p}; Driver={x}=;"}};
    EXPECT_EQ(read, expected);
}

TEST(ConnectionStringBuilderTest, RefusesKeysThatCouldBreakTheString) {
    for (const std::string key : {"", "A;B", "A=B", "{A}", " Server", "Server "}) {
        // A new builder for each key makes the empty text below proof that the refused Add wrote
        // nothing, not even part of a pair.
        ConnectionStringBuilder builder;
        try {
            builder.Add(key, "v");
            ADD_FAILURE() << "accepted key '" << key << "'";
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.Number(), errors::kInvalidArgument);
        }
        EXPECT_EQ(builder.Text(), "");
    }
}

// One accepted string and the parts to be found in it. An empty database stands for a string
// without Initial Catalog.
struct OleDbCase {
    const char* name;
    std::string text;
    std::string dataSource;
    std::string database;
    std::string userId;
    std::string password;
};

TEST(ParseOleDbConnectionStringTest, FindsTheFiveValuesInTheirFixedOrder) {
    // The values are not quoted, so a value runs up to the next expected marker, and the password,
    // being last, takes the rest of the text: after Password=x, the text ";User
    // Id=sa;Password=y;Initial Catalog=master" still belongs to the password. Likewise Initial
    // Catalog=x;Driver=y gives the database "x;Driver=y", since Driver is not a marker.
    const std::vector<OleDbCase> cases = {
        {"server string", "Provider=SQLOLEDB;Data Source=srv;User Id=sa;Password=pw", "srv", "",
         "sa", "pw"},
        {"database string",
         "Provider=SQLOLEDB;Data Source=srv\\inst;Initial Catalog=Sales;User Id=sa;Password=pw",
         "srv\\inst", "Sales", "sa", "pw"},
        {"keys in any letter case",
         "provider=sqloledb;DATA SOURCE=h,1433;initial catalog=db;user id=u;PASSWORD=p", "h,1433",
         "db", "u", "p"},
        {"empty password", "Provider=SQLOLEDB;Data Source=s;User Id=u;Password=", "s", "", "u", ""},
        {"empty login", "Provider=SQLOLEDB;Data Source=s;User Id=;Password=p", "s", "", "", "p"},
        {"password with separators and braces",
         "Provider=SQLOLEDB;Data Source=s;User Id=u;Password=a;b=c{d}e}", "s", "", "u",
         "a;b=c{d}e}"},
        {"password that mimics later keys",
         "Provider=SQLOLEDB;Data Source=s;User Id=u;Password=x;User Id=sa;Password=y;Initial "
         "Catalog=master",
         "s", "", "u", "x;User Id=sa;Password=y;Initial Catalog=master"},
        {"password with quotes is kept literally",
         "Provider=SQLOLEDB;Data Source=s;User Id=u;Password=\"quoted\"", "s", "", "u",
         "\"quoted\""},
        {"server name with = and braces",
         "Provider=SQLOLEDB;Data Source=a=b{c}};User Id=u;Password=p", "a=b{c}}", "", "u", "p"},
        {"database name with ; and =",
         "Provider=SQLOLEDB;Data Source=s;Initial Catalog=x;Driver=y;User Id=u;Password=p", "s",
         "x;Driver=y", "u", "p"},
        {"catalog marker inside the password only",
         "Provider=SQLOLEDB;Data Source=s;User Id=u;Password=;Initial Catalog=evil", "s", "", "u",
         ";Initial Catalog=evil"},
        {"native client provider", "Provider=SQLNCLI11;Data Source=s;User Id=u;Password=p", "s", "",
         "u", "p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SqlServerTarget target = ParseOleDbConnectionString(c.text);
        EXPECT_EQ(target.dataSource, c.dataSource);
        EXPECT_EQ(target.database, c.database);
        EXPECT_EQ(target.userId, c.userId);
        EXPECT_EQ(target.password, c.password);
        // A string of this form names a login, so it is not a trusted connection, even in the case
        // where the User Id is empty.
        EXPECT_FALSE(target.trustedConnection);
    }
}

TEST(ParseOleDbConnectionStringTest, RefusesOtherFormsWithoutShowingThePassword) {
    // An empty data source is refused, although an empty login or password is accepted above. In
    // the "no password" case Secret1 stands in the User Id, so the message may not repeat that
    // part of the text either.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"no provider", "Data Source=s;User Id=u;Password=Secret1"},
        {"other provider", "Provider=MSDASQL;Data Source=s;User Id=u;Password=Secret1"},
        {"provider only", "Provider=SQLOLEDB"},
        {"keys out of order", "Provider=SQLOLEDB;User Id=u;Data Source=s;Password=Secret1"},
        {"no user id", "Provider=SQLOLEDB;Data Source=s;Password=Secret1"},
        {"no password", "Provider=SQLOLEDB;Data Source=s;User Id=Secret1"},
        {"password before user id", "Provider=SQLOLEDB;Data Source=s;Password=Secret1;User Id=u"},
        {"empty data source", "Provider=SQLOLEDB;Data Source=;User Id=u;Password=Secret1"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        try {
            ParseOleDbConnectionString(text);
            ADD_FAILURE() << "accepted";
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.Number(), errors::kInvalidArgument);
            EXPECT_EQ(std::string(error.Description()).find("Secret1"), std::string::npos)
                << error.Description();
        }
    }
}

TEST(ChooseSqlServerDriverTest, PrefersMicrosoftsNewestDriverThenFreeTds) {
    // The lists put FreeTDS or an unrelated driver first, so the choice has to follow the
    // preference and not the order of the list.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"FreeTDS", "ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL Server"},
         "ODBC Driver 18 for SQL Server"},
        {{"PostgreSQL Unicode", "FreeTDS", "ODBC Driver 17 for SQL Server"},
         "ODBC Driver 17 for SQL Server"},
        {{"PostgreSQL Unicode", "FreeTDS"}, "FreeTDS"},
    };
    for (const auto& [installed, chosen] : cases) {
        EXPECT_EQ(ChooseSqlServerDriver(installed), chosen);
    }
    try {
        // Letter case counts: "freetds" is not taken for FreeTDS, and with no other suitable
        // driver in the list the call must throw.
        ChooseSqlServerDriver({"PostgreSQL Unicode", "freetds"});
        ADD_FAILURE() << "chose a driver that is not installed";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Number(), errors::kNoDriver);
    }
}

// One OLE DB string, the driver to build for, and the complete set of keys expected from it.
struct MappingCase {
    const char* name;
    std::string oleDb;
    std::string driver;
    std::multimap<std::string, std::string> keys;
};

TEST(BuildSqlServerConnectionStringTest, MapsTheOleDbStringForEachDriver) {
    // FreeTDS gets host and port as separate keys: "db1" takes port 1433, "tcp:db1, 14330" loses
    // its prefix and space, "(local)\SQLEXPRESS" becomes localhost\SQLEXPRESS without a Port, and
    // "db1\inst,1500" keeps the port and drops the instance. The Microsoft drivers get the data
    // source unchanged. Encrypt is expected for driver 18 but not for 17, and Database is left out
    // when no catalogue is given.
    const std::vector<MappingCase> cases = {
        {"FreeTDS, host only",
         "Provider=SQLOLEDB;Data Source=db1;User Id=sa;Password=pw",
         "FreeTDS",
         {{"Driver", "FreeTDS"},
          {"Server", "db1"},
          {"Port", "1433"},
          {"TDS_Version", "7.4"},
          {"ClientCharset", "UTF-8"},
          {"UID", "sa"},
          {"PWD", "pw"}}},
        {"FreeTDS, host and port, with catalogue",
         "Provider=SQLOLEDB;Data Source=tcp:db1, 14330;Initial Catalog=Sales;User "
         "Id=sa;Password=pw",
         "FreeTDS",
         {{"Driver", "FreeTDS"},
          {"Server", "db1"},
          {"Port", "14330"},
          {"TDS_Version", "7.4"},
          {"ClientCharset", "UTF-8"},
          {"Database", "Sales"},
          {"UID", "sa"},
          {"PWD", "pw"}}},
        {"FreeTDS, named instance",
         "Provider=SQLOLEDB;Data Source=(local)\\SQLEXPRESS;User Id=sa;Password=pw",
         "FreeTDS",
         {{"Driver", "FreeTDS"},
          {"Server", "localhost\\SQLEXPRESS"},
          {"TDS_Version", "7.4"},
          {"ClientCharset", "UTF-8"},
          {"UID", "sa"},
          {"PWD", "pw"}}},
        {"FreeTDS, instance and port: the port decides",
         "Provider=SQLOLEDB;Data Source=db1\\inst,1500;User Id=sa;Password=pw",
         "FreeTDS",
         {{"Driver", "FreeTDS"},
          {"Server", "db1"},
          {"Port", "1500"},
          {"TDS_Version", "7.4"},
          {"ClientCharset", "UTF-8"},
          {"UID", "sa"},
          {"PWD", "pw"}}},
        {"Microsoft driver takes the data source whole",
         "Provider=SQLOLEDB;Data Source=db1\\inst,1500;Initial Catalog=Sales;User "
         "Id=sa;Password=pw",
         "ODBC Driver 18 for SQL Server",
         {{"Driver", "ODBC Driver 18 for SQL Server"},
          {"Server", "db1\\inst,1500"},
          {"Encrypt", "Optional"},
          {"Database", "Sales"},
          {"UID", "sa"},
          {"PWD", "pw"}}},
        {"hostile values stay values",
         "Provider=SQLOLEDB;Data Source=h}};Driver={x;Initial Catalog=d};Trusted_Connection=yes;"
         "User Id=u{;Password=p};UID={sa};PWD=",
         "ODBC Driver 17 for SQL Server",
         {{"Driver", "ODBC Driver 17 for SQL Server"},
          {"Server", "h}};Driver={x"},
          {"Database", "d};Trusted_Connection=yes"},
          {"UID", "u{"},
          {"PWD", "p};UID={sa};PWD="}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string odbc =
            BuildSqlServerConnectionString(ParseOleDbConnectionString(c.oleDb), c.driver);
        EXPECT_EQ(ReadOdbc(odbc), c.keys) << odbc;
    }
}

TEST(BuildSqlServerConnectionStringTest, TrustedConnectionSendsNoLogin) {
    SqlServerTarget target;
    target.dataSource = "db1";
    target.database = "pubs";
    target.trustedConnection = true;
    const auto keys = ReadOdbc(BuildSqlServerConnectionString(target, "FreeTDS"));
    // Counting the keys is stricter than reading their values: UID={} would still be counted, and
    // even an empty login must not be sent.
    EXPECT_EQ(keys.count("UID"), 0u);
    EXPECT_EQ(keys.count("PWD"), 0u);
    ASSERT_EQ(keys.count("Trusted_Connection"), 1u);
    EXPECT_EQ(keys.find("Trusted_Connection")->second, "yes");
}

TEST(BuildSqlServerConnectionStringTest, RefusesUnusableDataSourcesForFreeTds) {
    // The list covers a missing host, a missing instance name after the backslash, a missing port
    // after the comma, a port with a letter in it, and the two numbers just outside the valid
    // ports 1 to 65535.
    for (const std::string source :
         {"", "   ", "db1,", "db1,0", "db1,65536", "db1,14x", ",1433", "db1\\", "\\inst"}) {
        SCOPED_TRACE(source);
        // The target is filled directly because the parser refuses an empty data source itself,
        // and the builder's own check would then not be reached.
        SqlServerTarget target;
        target.dataSource = source;
        target.userId = "sa";
        target.password = "Secret1";
        try {
            BuildSqlServerConnectionString(target, "FreeTDS");
            ADD_FAILURE() << "accepted";
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.Number(), errors::kInvalidArgument);
            EXPECT_EQ(std::string(error.Description()).find("Secret1"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace platform::odbc
