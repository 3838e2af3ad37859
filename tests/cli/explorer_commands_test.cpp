// ls, sites and add with several addresses, run as vardane-cli processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "task/progress_file.h"
#include "task/task_list.h"
#include "task/url.h"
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
        test::WriteFile(server.Root() + "with space/report?v2.bin", "v2 bytes");
        test::WriteFile(server.Root() + "with space/a&b #1%.bin", "ab");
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

    // A raw blank as stored by older versions, and %20 (the blank's byte).
    for (const char* folder : {"with space", "with%20space/"}) {
        r = RunCli(home.Path(), {"ls", server.Url(folder)});
        ASSERT_EQ(r.status, 0) << r.err;
        entries = Entries(r.out);
        EXPECT_EQ(entries["Grüße.txt"][1], "5");
    }

    r = RunCli(home.Path(), {"ls", server.Url("missing/")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("550"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

// Listed addresses are encoded so that they read back through add (and a
// browser) to the names listed; one refused address loses none of the
// others, and a listed address downloads the named file.
TEST_F(ExplorerCommands, ListedUrlsBecomeTasks) {
    test::CliResult r = RunCli(home.Path(), {"ls", "--urls", server.Url("with space/")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> urls = Lines(r.out);
    ASSERT_EQ(urls.size(), 4u) << r.out;
    std::vector<std::string> args = {"add", "http://"};
    for (const std::string& url : urls) {
        EXPECT_EQ(url.find_first_of(" #&?"), std::string::npos) << url;
        EXPECT_EQ(url.rfind(server.Url("with%20space/"), 0), 0u) << url;
        args.push_back(url);
    }
    r = RunCli(home.Path(), args);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> ids =
        ReadListIds(ListFilePath(home.Path(), TaskList::Downloading));
    EXPECT_EQ(ids, Lines(r.out));
    std::set<std::string> names;
    for (const std::string& id : ids) {
        names.insert(ReadProgress(ProgressFilePath(home.Path(), id)).LocalFileName);
    }
    EXPECT_EQ(names, (std::set<std::string>{"Grüße.txt", "b.txt", "report?v2.bin", "a&b #1%.bin"}));

    test::TempDir other{"vardane-cli-ls-home"}, target{"vardane-cli-ls-get"};
    for (const std::string& url : urls) {
        if (url.find("report") != std::string::npos) {
            r = RunCli(other.Path(), {"get", url, "--dir", target.Path()});
            ASSERT_EQ(r.status, 0) << r.out << r.err;
        }
    }
    EXPECT_EQ(test::ReadFile(target.Path() + "report?v2.bin"), "v2 bytes") << r.out << r.err;
}

// An IPv6 address lists on [::1], typed and as a saved site.
TEST_F(ExplorerCommands, LsOnIpv6) {
    test::FtpServer v6({}, true);
    test::WriteFile(v6.Root() + "six.bin", "6");
    ASSERT_TRUE(v6.Start()) << v6.Diagnostics();
    test::CliResult r = RunCli(home.Path(), {"ls", "--urls", v6.Url("")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{v6.Url("six.bin")}));
    ASSERT_EQ(RunCli(home.Path(), {"sites", "add", "Six", v6.Url("")}).status, 0);
    r = RunCli(home.Path(), {"ls", "--site", "Six"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Entries(r.out).count("six.bin"), 1u);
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
