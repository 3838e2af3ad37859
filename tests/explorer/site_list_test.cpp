#include "explorer/site_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/registry.h"
#include "tests/dialogs/dialog_test_root.h"

namespace vardane {
namespace {

TEST(SiteUrl, Parses) {
    SiteAddress s;
    ASSERT_TRUE(ParseSiteUrl("FTP://host.example/pub/", s));
    EXPECT_EQ(s.scheme, "ftp://");
    EXPECT_EQ(s.host, "host.example");
    EXPECT_EQ(s.port, 21);
    EXPECT_EQ(s.user, "");
    EXPECT_EQ(s.path, "/pub/");
    ASSERT_TRUE(ParseSiteUrl("ftp://me@mail.example:p@ss@10.0.0.1:2121/", s));
    EXPECT_EQ(s.user, "me@mail.example");
    EXPECT_EQ(s.password, "p@ss");
    EXPECT_EQ(s.host, "10.0.0.1");
    EXPECT_EQ(s.port, 2121);
    // An "@" in the path is no login.
    ASSERT_TRUE(ParseSiteUrl("ftp://h/a@b/", s));
    EXPECT_EQ(s.host, "h");
    EXPECT_EQ(s.user, "");
    for (const char* bad : {"http://h/", "ftp://", "ftp://host", "ftp:///x", "ftp://user@h/",
                            "ftp://user:@h/", "ftp://:pw@h/", "ftp://h\r\nQUIT/"}) {
        EXPECT_FALSE(ParseSiteUrl(bad, s)) << bad;
    }
    ASSERT_TRUE(ParseSiteUrl("ftp://joe@h/", s, true));
    EXPECT_EQ(s.user, "joe");
    EXPECT_EQ(s.password, "");
    EXPECT_FALSE(ParseSiteUrl("ftp://:pw@h/", s, true));
    // IPv6: the port follows "]:".
    ASSERT_TRUE(ParseSiteUrl("ftp://u:p%40ss%3Aw0rd@[::1]:2121/pub/", s));
    EXPECT_EQ(s.host, "::1");
    EXPECT_EQ(s.port, 2121);
    EXPECT_EQ(s.password, "p@ss:w0rd");
    EXPECT_EQ(SiteOrigin(s), "ftp://u:p%40ss%3Aw0rd@[::1]:2121");
    EXPECT_EQ(EntryUrl(s, "/pub/a b/", "r?v2 #1&x%.bin", false),
              "ftp://u:p%40ss%3Aw0rd@[::1]:2121/pub/a%20b/r%3Fv2%20%231%26x%25.bin");
}

class SiteListTest : public ::testing::Test {
  protected:
    test::DialogTestRoot root;
    AppContext& ctx = root.Ctx();

    SiteDialogResult Save(int number, const std::string& name, const std::string& url,
                          bool login = false, const std::string& user = {},
                          const std::string& password = {}) {
        return SaveSiteDialog(ctx, number, {name, url, login, user, password});
    }
};

TEST_F(SiteListTest, AddEditDeleteKeepNumbersWithoutGaps) {
    EXPECT_TRUE(LoadSites(ctx).empty());
    ASSERT_TRUE(Save(-1, " one ", "ftp://a.example").Saved);
    ASSERT_TRUE(Save(-1, "two", "ftp://b.example/x/").Saved);
    ASSERT_TRUE(Save(-1, "three", "ftp://c.example/").Saved);
    std::vector<SiteEntry> sites = LoadSites(ctx);
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[0].Name, "one");
    EXPECT_EQ(sites[0].Url, "ftp://a.example/");  // a site always names a folder

    ASSERT_TRUE(DeleteSite(ctx, 2));
    sites = LoadSites(ctx);
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[1].Name, "three");
    EXPECT_FALSE(
        ctx.registry.Store(RegRoot::CurrentUser).KeyExists("SOFTWARE\\Vardane\\Sites\\Site_3"));
    EXPECT_FALSE(DeleteSite(ctx, 3));

    // A new site after a delete overwrites nothing.
    ASSERT_TRUE(Save(-1, "four", "ftp://d.example/").Saved);
    sites = LoadSites(ctx);
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[1].Name, "three");
    EXPECT_EQ(FindSite(sites, "FOUR"), 3);

    // Editing replaces the login; clearing the box drops it.
    ASSERT_TRUE(Save(1, "one", "ftp://old:p@ss@a.example/", true, "new", "s3:cr@t").Saved);
    EXPECT_EQ(LoadSites(ctx)[0].Url, "ftp://new:s3%3Acr%40t@a.example/");
    SiteDialogFields fields = OpenSiteDialog(ctx, 1);
    EXPECT_TRUE(fields.Login);
    EXPECT_EQ(fields.User, "new");
    EXPECT_EQ(fields.Password, "s3:cr@t");
    ASSERT_TRUE(Save(1, "one", fields.Url, false).Saved);
    EXPECT_EQ(LoadSites(ctx)[0].Url, "ftp://a.example/");
}

TEST_F(SiteListTest, RefusalsWriteNothing) {
    struct Case {
        SiteDialogFields fields;
        const char* key;
        SiteField focus;
    } cases[] = {
        {{"a/b", "ftp://h/", false, "", ""}, "Msg_InvalidSiteName", SiteField::Name},
        {{"a\\b", "ftp://h/", false, "", ""}, "Msg_InvalidSiteName", SiteField::Name},
        {{"..", "ftp://h/", false, "", ""}, "Msg_InvalidSiteName", SiteField::Name},
        {{"  ", "ftp://h/", false, "", ""}, "Msg_InvalidSiteName", SiteField::Name},
        {{"s", "ftp://", false, "", ""}, "Msg_InvalidURL", SiteField::Url},
        {{"s", "ftp://h/", true, "user", ""}, "EdtSite_InvalidPwd", SiteField::User},
        {{"s", "ftp://h/", true, "", "pw"}, "EdtSite_InvalidUID", SiteField::Password},
        {{"s", "ftp://h/", true, "a\nb", "pw"}, "Msg_InvalidURL", SiteField::User},
    };
    for (const Case& c : cases) {
        const SiteDialogResult r = SaveSiteDialog(ctx, -1, c.fields);
        EXPECT_FALSE(r.Saved) << c.fields.Name << " " << c.fields.Url;
        EXPECT_EQ(r.MessageKey, c.key) << c.fields.Name << " " << c.fields.Url;
        EXPECT_EQ(r.Focus, c.focus);
    }
    EXPECT_TRUE(LoadSites(ctx).empty());
}

TEST_F(SiteListTest, PasswordOnlyInThePrivateStore) {
    ASSERT_TRUE(Save(-1, "s", "ftp://h/", true, "u", "Very-s3cret").Saved);
    const std::string path = ctx.registry.Store(RegRoot::CurrentUser).Path();
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(test::ReadFile(path).find("Very-s3cret"), std::string::npos);
}

TEST_F(SiteListTest, NewSiteTakesTheClipboardLogin) {
    SiteDialogFields f = OpenSiteDialog(ctx, -1);
    EXPECT_EQ(f.Url, "ftp://");
    EXPECT_FALSE(f.Login);
    f = OpenSiteDialog(ctx, -1, "ftp://joe:pw@h/pub/");
    EXPECT_TRUE(f.Login);
    EXPECT_EQ(f.User, "joe");
}

}  // namespace
}  // namespace vardane
