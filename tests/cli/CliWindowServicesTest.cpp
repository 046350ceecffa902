// The command line's window services: the progress text against the total, and Ctrl-C as the
// Stop button, which leaves the run knowing how many of its tables were done.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "cli/varnel/CliWindowServices.h"
#include "generator/GenerateScripts.h"
#include "generator/ResultsTable.h"
#include "generator/snapshot/SnapshotDatabases.h"
#include "generator/snapshot/SnapshotFile.h"
#include "generator/snapshot/SnapshotServer.h"

namespace {

TEST(CliWindowServices, ProgressCountsAgainstTheTotalWithGroupedDigits) {
    struct Case {
        std::size_t done;
        std::size_t total;
        const char* text;
    };
    // A total of 0 means that it is not known, and the "of" part is left out, even when tables are
    // done. The pair 999 and 1,000 lies on either side of the first comma.
    for (const Case& c : {Case{0, 0, "tables done: 0"}, Case{3, 0, "tables done: 3"},
                          Case{120, 2000, "tables done: 120 of 2,000"},
                          Case{999, 1000, "tables done: 999 of 1,000"},
                          Case{1234567, 12345678, "tables done: 1,234,567 of 12,345,678"}}) {
        EXPECT_EQ(varnel::cli::CliWindowServices::ProgressText(c.done, c.total), c.text);
    }
}

TEST(CliWindowServices, InterruptStopsTheRunAfterTheTableInHand) {
    std::string tables;
    // Builds four table entries, with a comma before each but the first. Only "sys" is marked as a
    // system object, which leaves three user tables.
    for (const char* name : {"a", "b", "sys", "c"}) {
        tables += std::string(tables.empty() ? "" : ",") + R"({"name": ")" + name +
                  R"(", "systemObject": )" + (std::string(name) == "sys" ? "true" : "false") +
                  R"(, "columns": [{"name": "x", "type": "int", "length": 4}]})";
    }
    const auto databases =
        varnel::snapshot::SnapshotDatabases::Create(varnel::snapshot::SnapshotFile::Parse(
            R"({"format": "varnel-schema/1", "databases": [{"name": "pubs", "tables": [)" + tables +
                "]}]}",
            "test.json"));
    std::FILE* errors = std::tmpfile();
    ASSERT_NE(errors, nullptr);
    {
        // The inner block ends the life of services and run before the stream they were given is
        // closed.
        varnel::cli::CliWindowServices services(errors, false);
        const auto run = varnel::GenerateScripts::Create(
            varnel::snapshot::SnapshotServer::Factory(databases), services);
        // Attaching comes before the signal, so that the interrupt has a run to stop. SIGINT would
        // by default end the whole test process, so services must exist by then as well.
        services.Attach(run);
        EXPECT_EQ(run->UserTableCount(), 0u) << "unknown before the database is found";
        std::raise(SIGINT);
        EXPECT_FALSE(run->Execute("(offline)", "pubs"));
        EXPECT_TRUE(services.Interrupted());
        // The interrupt was raised before Execute began, yet one table is finished: the stop takes
        // effect after a table, not before the first.
        EXPECT_EQ(run->Results()->RowCount(), 1u);
        EXPECT_EQ(run->UserTableCount(), 3u) << "the system table is not counted";
        EXPECT_EQ(varnel::cli::CliWindowServices::ProgressText(run->Results()->RowCount(),
                                                               run->UserTableCount()),
                  "tables done: 1 of 3");
    }
    std::fclose(errors);
}

}  // namespace
