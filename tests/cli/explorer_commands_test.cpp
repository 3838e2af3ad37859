// ls, sites and add with several addresses, run as vardane-cli processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "task/task_list.h"
#include "tests/cli/cli_runner.h"
#include "tests/support/require_server.h"
#include "tests/support/servers.h"

namespace vardane {
namespace {

using test::Fields;
using test::Lines;
using test::RunCli;

// name -> fields of an ls line
std::map<std::string, std::vector<std::string>> Entries(const std::string& out) {
    std::map<std::string, std::vector<std::string>> entries;
    for (const std::string& line : Lines(out)) {
        std::vector<std::string> f = Fields(line);
        EXPECT_EQ(f.size(), 4u) << line;
        if (f.size() == 4) {
            entries[f[3]] = f;
        }
    }
    return entries;
}

class ExplorerCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        VARDANE_REQUIRE_SERVER(test::FtpServer::kBinary);
        ::mkdir((server.Root() + "with space").c_str(), 0755);
        test::WriteFile(server.Root() + "with space/Grüße.txt", "hello");
        test::WriteFile(server.Root() + "with space/b.txt", "bb");
        test::WriteFile(server.Root() + "big.bin", "");
        ASSERT_EQ(::truncate((server.Root() + "big.bin").c_str(), 5LL << 30), 0);
        ASSERT_TRUE(server.Start()) << server.Diagnostics();
    }
    test::TempDir home{"vardane-cli-explorer"};
    test::FtpServer server;
};

TEST_F(ExplorerCommands, LsPrintsEntriesAndFailsOnAMissingFolder) {
    test::CliResult r = RunCli(home.Path(), {"ls", server.Url("")});
    ASSERT_EQ(r.status, 0) << r.err;
    auto entries = Entries(r.out);
    EXPECT_EQ(entries["with space"][0], "d");
    EXPECT_EQ(entries["big.bin"][0], "-");
    EXPECT_EQ(entries["big.bin"][1], "5368709120");

    r = RunCli(home.Path(), {"ls", server.Url("with space")});
    ASSERT_EQ(r.status, 0) << r.err;
    entries = Entries(r.out);
    EXPECT_EQ(entries["Grüße.txt"][1], "5");

    r = RunCli(home.Path(), {"ls", server.Url("missing/")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("550"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

// Picked addresses become tasks; one refused address loses none of the others.
TEST_F(ExplorerCommands, ListedUrlsBecomeTasks) {
    test::CliResult r = RunCli(home.Path(), {"ls", "--urls", server.Url("with space/")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> urls = Lines(r.out);
    ASSERT_EQ(urls.size(), 2u) << r.out;
    std::vector<std::string> args = {"add", urls[0], "http://", urls[1]};
    r = RunCli(home.Path(), args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.out).size(), 2u) << r.out;
    EXPECT_EQ(ReadListIds(ListFilePath(home.Path(), TaskList::Downloading)), Lines(r.out));
}

TEST_F(ExplorerCommands, SitesRoundTripAndBrowse) {
    const std::string& h = home.Path();
    EXPECT_EQ(RunCli(h, {"sites", "add", "Box", "ftp://h.example/pub", "--user", "joe",
                         "--password", "Secret-1"})
                  .status,
              0);
    ASSERT_EQ(RunCli(h, {"sites", "add", "Local", server.Url("")}).status, 0);
    test::CliResult r = RunCli(h, {"sites"});
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"Box\tftp://joe:******@h.example/pub/",
                                                      "Local\t" + server.Url("")}));
    EXPECT_EQ(r.out.find("Secret-1"), std::string::npos);

    r = RunCli(h, {"sites", "add", "a/b", "ftp://h/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(RunCli(h, {"sites", "edit", "Box", "--name", "Old", "--no-login"}).status, 0);
    EXPECT_EQ(Lines(RunCli(h, {"sites"}).out)[0], "Old\tftp://h.example/pub/");

    r = RunCli(h, {"ls", "--site", "Local", "with space/"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Entries(r.out).count("b.txt"), 1u);

    EXPECT_EQ(RunCli(h, {"--yes", "sites", "delete", "Old"}).status, 0);
    EXPECT_EQ(Lines(RunCli(h, {"sites"}).out),
              (std::vector<std::string>{"Local\t" + server.Url("")}));
}

}  // namespace
}  // namespace vardane
