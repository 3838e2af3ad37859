// The task dialog model: initialisation, OK's validation order with its
// messages and focus fields, the files a new or edited task gets, and
// "Save as default".
#include <gtest/gtest.h>

#include "dialogs/edit_task_dialog.h"
#include "platform/file.h"
#include "platform/utf16.h"
#include "settings/registry_paths.h"
#include "task/progress_file.h"
#include "task/task_list.h"
#include "task/url.h"
#include "tests/dialogs/dialog_test_root.h"
#include "tests/task/task_test_root.h"

namespace vardane {
namespace {

using test::DialogTestRoot;
using test::ReadFile;
using test::ScriptedQuestions;
using test::Utf16LeFile;

class EditTaskDialogTest : public ::testing::Test {
  protected:
    AppContext& Ctx() { return root.Ctx(); }
    std::string ProgressPath(const std::string& id) { return ProgressFilePath(root.AppDir(), id); }
    std::string ListPath() { return ListFilePath(root.AppDir(), TaskList::Downloading); }

    // A new task added through the dialog with its defaults.
    std::string AddTask(const std::string& url) {
        EdtTaskDlg dlg(Ctx(), questions);
        dlg.InitNew(url);
        EXPECT_TRUE(dlg.Ok());
        return dlg.TaskId();
    }

    // OK with the single refusal it must give: its text and focus field.
    void ExpectRefusal(EdtTaskDlg& dlg, const std::string& text, QuestionIcon icon,
                       const std::string& focus) {
        questions.asked.clear();
        EXPECT_FALSE(dlg.Ok());
        EXPECT_FALSE(dlg.Accepted());
        ASSERT_EQ(questions.asked.size(), 1u);
        EXPECT_EQ(questions.asked[0].Text, text);
        EXPECT_EQ(questions.asked[0].Caption, "Vardane");
        EXPECT_EQ(questions.asked[0].Icon, icon);
        EXPECT_EQ(questions.asked[0].FocusField, focus);
        EXPECT_EQ(dlg.FocusField(), focus);
    }

    DialogTestRoot root;
    ScriptedQuestions questions;
};

TEST_F(EditTaskDialogTest, NewTaskWritesTheExactProgressFileAndListLine) {
    EdtTaskDlg dlg(Ctx(), questions);
    dlg.InitNew("http://example.com/pub/file.zip?x=1");
    EXPECT_EQ(dlg.FileName(), "file.zip");
    EXPECT_EQ(dlg.SaveTo(), root.AppDir() + "Download/");
    EXPECT_EQ(dlg.SplitSelection(), 0);
    EXPECT_EQ(dlg.ProxyNames(), (std::vector<std::string>{"Direct Connection", "Http Connect",
                                                          "Http Get", "Socks4", "Socks5"}));
    EXPECT_EQ(dlg.CategoryText(), "Downloading");
    EXPECT_FALSE(dlg.Immediately());

    dlg.SetSaveTo(root.AppDir() + "out");
    ASSERT_TRUE(dlg.SetConnections(3));
    EXPECT_FALSE(dlg.SetConnections(5));
    ASSERT_TRUE(dlg.SetProxyHttp(2));
    ASSERT_TRUE(dlg.SetProxyFtp(5));
    EXPECT_FALSE(dlg.SetProxyFtp(6));
    ASSERT_TRUE(dlg.SelectCategory("music"));
    EXPECT_EQ(dlg.CategoryText(), "Music");
    dlg.SetImmediately(true);
    ASSERT_TRUE(dlg.Ok());
    EXPECT_TRUE(questions.asked.empty());
    EXPECT_TRUE(dlg.Accepted());
    EXPECT_TRUE(dlg.StartImmediately());

    const std::string id = dlg.TaskId();
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(ReadFile(ProgressPath(id)),
              Utf16LeFile("[FileInfo]\r\n"
                          "BaseURL=http://example.com/pub/file.zip?x=1\r\n"
                          "LocalDir=" +
                          root.AppDir() +
                          "out/\r\n"
                          "LocalFileName=file.zip\r\n"
                          "LocalTempFileName=\r\n"
                          "ProxyHTTP=2\r\n"
                          "ProxyFTP=5\r\n"
                          "State=2\r\n"
                          "ThreadCount=3\r\n"
                          "Folder=0\r\n"
                          "Cat=SOFTWARE\\Vardane\\Categories\\Download\\Music\r\n"
                          "FileSize=\r\nFilePos=\r\n"
                          "Block_0=\r\nBlock_1=\r\nBlock_2=\r\nBlock_3=\r\n"));
    EXPECT_EQ(ReadFile(ListPath()), Utf16LeFile(id + "\r\n"));
    EXPECT_TRUE(DirectoryExists(root.AppDir() + "out/"));

    const std::string second = AddTask("http://example.com/two.zip");
    EXPECT_EQ(ReadFile(ListPath()), Utf16LeFile(id + "\r\n" + second + "\r\n"));
}

TEST_F(EditTaskDialogTest, InitialUrlComesFromTheClipboardAndProposesTheName) {
    EdtTaskDlg dlg(Ctx(), questions);
    dlg.InitNew("", "http://mirror.example/iso/disc.iso");
    EXPECT_EQ(dlg.Url(), "http://mirror.example/iso/disc.iso");
    EXPECT_EQ(dlg.FileName(), "disc.iso");
    dlg.OnUrlChanged("http://mirror.example/iso/");
    EXPECT_EQ(dlg.FileName(), "");

    // Login data typed into an FTP address checks the box and fills the edits.
    dlg.OnUrlChanged("ftp://anna:s3cret@ftp.example/pub/f.tar.gz");
    EXPECT_TRUE(dlg.Login());
    EXPECT_EQ(dlg.User(), "anna");
    EXPECT_EQ(dlg.Password(), "s3cret");
    EXPECT_EQ(dlg.FileName(), "f.tar.gz");

    EdtTaskDlg given(Ctx(), questions);
    given.InitNew("http://given.example/a.zip", "http://clip.example/b.zip");
    EXPECT_EQ(given.Url(), "http://given.example/a.zip");
}

TEST_F(EditTaskDialogTest, OkRefusesInOrderWithMessageAndFocus) {
    AddTask("ftp://ftp.example/pub/a.zip");
    questions.asked.clear();

    EdtTaskDlg dlg(Ctx(), questions);
    dlg.InitNew("http://host");
    ExpectRefusal(dlg, "The address is not valid.", QuestionIcon::Error, EdtTaskDlg::kFieldUrl);
    dlg.OnUrlChanged("http://host/a.zip\r\nX-Injected: 1");
    ExpectRefusal(dlg, "The address is not valid.", QuestionIcon::Error, EdtTaskDlg::kFieldUrl);

    // The duplicate comes before the login checks, whatever the case.
    dlg.OnUrlChanged("FTP://FTP.EXAMPLE/pub/A.ZIP");
    dlg.SetLogin(true);
    dlg.SetUser("anna");
    ExpectRefusal(dlg, "This address is already in the download list.", QuestionIcon::Exclamation,
                  EdtTaskDlg::kFieldUrl);

    // The focus goes to the edit that is missing its text.
    dlg.OnUrlChanged("ftp://ftp.example/pub/b.zip");
    ExpectRefusal(dlg, "Please enter the password.", QuestionIcon::Exclamation,
                  EdtTaskDlg::kFieldPwd);
    dlg.SetUser("");
    dlg.SetPassword("pw");
    ExpectRefusal(dlg, "Please enter the user name.", QuestionIcon::Exclamation,
                  EdtTaskDlg::kFieldUid);
    // A line break in the login would end the USER or PASS line.
    dlg.SetUser("anna");
    dlg.SetPassword("p\r\nDELE x");
    ExpectRefusal(dlg, "Please enter the password.", QuestionIcon::Exclamation,
                  EdtTaskDlg::kFieldPwd);

    // A checked box without an FTP address is not looked at.
    dlg.OnUrlChanged("http://web.example/b.zip");
    EXPECT_TRUE(dlg.Ok());
    EXPECT_EQ(ReadListIds(ListPath()).size(), 2u);
}

TEST_F(EditTaskDialogTest, ChecksumIsCheckedAndStoredInItsNormalForm) {
    const std::string hex(64, 'A');
    EdtTaskDlg dlg(Ctx(), questions);
    dlg.InitNew("http://example.com/sum.iso");
    const std::string refusal = Ctx().lang.GetLangText("EdtTaskDlg_InvalidChecksum");
    for (const std::string& bad : {hex, "sha256=" + hex.substr(1), "crc=" + hex, "md5=" + hex,
                                   "sha256=" + hex.substr(1) + "x"}) {
        dlg.SetChecksumEntry(bad);
        ExpectRefusal(dlg, refusal, QuestionIcon::Exclamation, EdtTaskDlg::kFieldChecksum);
    }
    dlg.SetChecksumEntry(" SHA256=" + hex);
    ASSERT_TRUE(dlg.Ok());
    const std::string path = ProgressPath(dlg.TaskId());
    EXPECT_EQ(ReadProgress(path).Checksum, "sha256=" + std::string(64, 'a'));

    // Edit shows it; a blank field removes it.
    EdtTaskDlg edit(Ctx(), questions);
    edit.InitEdit(dlg.TaskId());
    EXPECT_EQ(edit.ChecksumEntry(), "sha256=" + std::string(64, 'a'));
    edit.SetChecksumEntry("  ");
    ASSERT_TRUE(edit.Ok());
    EXPECT_EQ(ReadProgress(path).Checksum, "");
}

// A header value that would start a request line of its own is refused; the
// values are stored and an edit keeps them.
TEST_F(EditTaskDialogTest, RequestHeadersAreCheckedStoredAndKept) {
    EdtTaskDlg dlg(Ctx(), questions);
    dlg.InitNew("http://example.com/behind/login.zip");
    const std::string refusal = Ctx().lang.GetLangText("EdtTaskDlg_InvalidHeader");
    for (const RequestHeaders& bad :
         {RequestHeaders{"a=1\r\nX-Evil: 1", "", ""}, RequestHeaders{"", "http://r/\n", ""},
          RequestHeaders{"", "", std::string(kMaxRequestHeaderValue + 1, 'a')}}) {
        dlg.SetHeaders(bad);
        ExpectRefusal(dlg, refusal, QuestionIcon::Exclamation, EdtTaskDlg::kFieldHeaders);
    }
    const RequestHeaders good{"sid=1; t=2", "http://example.com/page", "Browser/1"};
    dlg.SetHeaders(good);
    ASSERT_TRUE(dlg.Ok());
    EdtTaskDlg edit(Ctx(), questions);
    edit.InitEdit(dlg.TaskId());
    EXPECT_EQ(edit.Headers(), good);
    edit.SetFileName("other.zip");
    ASSERT_TRUE(edit.Ok());
    EXPECT_EQ(ReadProgress(ProgressPath(dlg.TaskId())).Headers, good);
}

TEST_F(EditTaskDialogTest, FtpLoginDataComesFromTheDialogOnly) {
    EdtTaskDlg dlg(Ctx(), questions);
    dlg.InitNew("ftp://old:secret@ftp.example/pub/f.tar.gz");
    dlg.SetUser("me");
    dlg.SetPassword("p@ss:w0rd");  // encoded: the host stays where it is
    ASSERT_TRUE(dlg.Ok());
    EXPECT_EQ(dlg.FinalUrl(), "ftp://me:p%40ss%3Aw0rd@ftp.example/pub/f.tar.gz");
    EXPECT_EQ(ReadProgress(ProgressPath(dlg.TaskId())).BaseURL, dlg.FinalUrl());

    EdtTaskDlg unchecked(Ctx(), questions);
    unchecked.InitNew("ftp://a:b@ftp.example/x.bin");
    unchecked.SetLogin(false);
    ASSERT_TRUE(unchecked.Ok());
    EXPECT_EQ(unchecked.FinalUrl(), "ftp://ftp.example/x.bin");

    // The same download with the login typed differently is still a duplicate.
    EdtTaskDlg again(Ctx(), questions);
    again.InitNew("ftp://ftp.example/pub/f.tar.gz");
    again.SetLogin(true);
    again.SetUser("me");
    again.SetPassword("p@ss:w0rd");
    EXPECT_FALSE(again.Ok());
}

TEST_F(EditTaskDialogTest, EditOfARunningTaskIsRefusedAndWritesNothing) {
    const std::string id = AddTask("http://example.com/run.zip");
    ASSERT_TRUE(UpdateProgress(ProgressPath(id), [](TaskProgressRecord& r) { r.State = "0"; }));
    const std::string before = ReadFile(ProgressPath(id));

    EdtTaskDlg dlg(Ctx(), questions);
    dlg.InitEdit(id);
    dlg.SetFileName("other.zip");
    ExpectRefusal(dlg, "Stop the task before you edit it.", QuestionIcon::Exclamation, "");
    EXPECT_EQ(ReadFile(ProgressPath(id)), before);
}

TEST_F(EditTaskDialogTest, EditRewritesTheDialogFieldsAndKeepsTheProgress) {
    TaskProgressRecord record;
    record.BaseURL = "ftp://u:p@ftp.example/f.zip";
    record.LocalDir = "/srv/files/";
    record.LocalFileName = "f.zip";
    record.LocalTempFileName = "f.zip.vd~";
    record.State = "1";
    record.ThreadCount = "4";
    record.Folder = "1";
    record.Cat = "SOFTWARE\\Vardane\\Categories\\Downloaded\\Video";
    record.FileSize = "1000";
    record.FilePos = "500";
    record.Block = {"501-1000", "0-0", "0-0", "0-0"};
    ASSERT_TRUE(WriteProgress(record, ProgressPath("42")));

    EdtTaskDlg dlg(Ctx(), questions);
    dlg.InitEdit("42");
    EXPECT_TRUE(dlg.Login());
    EXPECT_EQ(dlg.User(), "u");
    EXPECT_EQ(dlg.SaveTo(), "/srv/files/");
    EXPECT_EQ(dlg.FileName(), "f.zip");
    EXPECT_EQ(dlg.SplitSelection(), 3);
    EXPECT_EQ(dlg.FolderIndex(), 1);
    EXPECT_EQ(dlg.CategoryText(), "Video");
    EXPECT_EQ(dlg.CategoryTree().Text(dlg.CategoryTree().Top()), "Vardane");

    dlg.SetFileName("g.zip");
    dlg.SetPassword("q");
    ASSERT_TRUE(dlg.Ok());
    EXPECT_EQ(dlg.TaskId(), "42");
    TaskProgressRecord expected = record;
    expected.BaseURL = "ftp://u:q@ftp.example/f.zip";
    expected.LocalFileName = "g.zip";
    expected.State = "2";
    expected.ProxyHTTP = "1";
    expected.ProxyFTP = "1";
    EXPECT_EQ(ReadFile(ProgressPath("42")), FormatProgress(expected));
    EXPECT_FALSE(FileExists(ListPath()));
}

TEST_F(EditTaskDialogTest, SaveAsDefaultWritesRegistryAndRecordTogether) {
    EdtTaskDlg dlg(Ctx(), questions);
    dlg.InitNew("");
    dlg.SetSaveTo("/data/dl");
    dlg.SetImmediately(true);
    dlg.SetConnections(4);
    dlg.SetProxyHttp(3);
    dlg.SetProxyFtp(4);
    dlg.SaveAsDefault();

    RegistryKey key(Ctx().registry);
    ASSERT_TRUE(key.Open(RegRoot::CurrentUser, GroupKeyPath("Default"), false));
    EXPECT_EQ(key.QueryString("DownloadFolder"), "/data/dl");
    EXPECT_EQ(key.QueryString("DownloadImmediately"), "1");
    EXPECT_EQ(key.QueryString("ThreadCnt"), "4");
    EXPECT_EQ(key.QueryString("ProxyHTTP"), "3");
    EXPECT_EQ(key.QueryString("ProxyFTP"), "4");
    EXPECT_EQ(Ctx().settings.DownloadFolder, "/data/dl");
    EXPECT_TRUE(Ctx().settings.DownloadImmediately);
    EXPECT_EQ(Ctx().settings.ThreadCnt, 4);
    EXPECT_EQ(Ctx().settings.ProxyFTP, 4);
    EXPECT_FALSE(FileExists(ListPath()));

    EdtTaskDlg next(Ctx(), questions);
    next.InitNew("");
    EXPECT_EQ(next.SaveTo(), "/data/dl");
    EXPECT_EQ(next.SplitSelection(), 3);
    EXPECT_EQ(next.ProxyHttpSelection(), 2);
    EXPECT_TRUE(next.Immediately());
}

TEST_F(EditTaskDialogTest, CategoryKeysSurviveALanguageChange) {
    test::WriteFile(root.Path("Lang/CHS"),
                    Utf16LeFileBytes("AppTitle=Vardane\r\nMainDlg_Folder_Downloading=Xiazai\r\n"
                                     "MainDlg_Folder_Music=Yinyue\r\n"));
    Ctx().registry.Store(RegRoot::LocalMachine).SetValue("SOFTWARE\\Vardane", "CurrentLang", "CHS");
    AppContext restarted(DataRoot{root.AppDir(), root.AppDir() + "vardane"});
    RunSettingsStartup(restarted);

    // The folder follows the new language, the category keeps its old name.
    EdtTaskDlg dlg(restarted, questions);
    dlg.InitNew("http://example.com/song.ogg");
    EXPECT_EQ(dlg.CategoryText(), "Xiazai");
    ASSERT_TRUE(dlg.SelectCategory("Xiazai\\Music"));
    ASSERT_TRUE(dlg.Ok());
    EXPECT_EQ(ReadProgress(ProgressPath(dlg.TaskId())).Cat,
              "SOFTWARE\\Vardane\\Categories\\Download\\Music");
}

}  // namespace
}  // namespace vardane
