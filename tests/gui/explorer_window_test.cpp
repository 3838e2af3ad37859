// The site explorer window against vsftpd: a saved site opens into the file
// list (folders above files), a double-click opens a folder, picked files
// become tasks of the main window's queue, and the site dialog keeps bad
// entries out of the store.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <set>

#include <sys/stat.h>

#include "app/command_ids.h"
#include "app/single_instance.h"
#include "explorer/site_list.h"
#include "gui/explorer_window.h"
#include "gui/gui_runtime.h"
#include "gui/main_window.h"
#include "gui/site_dialog.h"
#include "platform/data_root.h"
#include "platform/file.h"
#include "tests/app/frame_fixture.h"
#include "tests/support/require_server.h"
#include "tests/support/servers.h"

namespace vardane::test {
namespace {

class ExplorerWindowTest : public FrameTest {
  protected:
    void SetUp() override {
        VARDANE_REQUIRE_SERVER(FtpServer::kBinary);
        for (const char* folder : {"pub", "docs"}) {
            ::mkdir((server.Root() + folder).c_str(), 0755);
        }
        WriteFile(server.Root() + "a.bin", "0123456789");
        WriteFile(server.Root() + "b.txt", "b");
        WriteFile(server.Root() + "zz.iso", "z");
        WriteFile(server.Root() + "pub/inner.txt", "inner");
        ASSERT_TRUE(server.Start()) << server.Diagnostics();
        WriteSite(*ctx, 1, {"Local", server.Url("")});
        CreateFrame();
        ctx->settings.DownloadFolder = dir.Path() + "Download";
        ctx->settings.ConnectionTimeOut = 10;
        window = std::make_unique<gui::ExplorerWindow>(nullptr, *frame, questions);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { window.reset(); }

    // What the window runtime does after each run of the loop: pump, render.
    // At most 30 s until done.
    template <typename Done>
    bool Settle(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            loop.WaitAndPump(50);
            window->Render();
            QApplication::processEvents();
            if (done()) {
                return true;
            }
        }
        return false;
    }
    bool Listed(int rows) {
        return Settle([&] {
            return !window->Model().Busy() && window->FileList().topLevelItemCount() == rows;
        });
    }
    QTreeWidgetItem* Row(const QString& name) {
        QList<QTreeWidgetItem*> found = window->FileList().findItems(name, Qt::MatchExactly);
        return found.size() == 1 ? found[0] : nullptr;
    }
    size_t QueuedTasks() { return frame->Queue().Tasks(TaskList::Downloading).size(); }

    FtpServer server;
    std::unique_ptr<gui::ExplorerWindow> window;
};

TEST_F(ExplorerWindowTest, SiteOpensFoldersFirstAndPickedFilesBecomeTasksOnce) {
    QTreeWidget& sites = window->SiteList();
    ASSERT_EQ(sites.topLevelItemCount(), 1);
    EXPECT_EQ(sites.topLevelItem(0)->text(0), "Local");
    sites.setCurrentItem(sites.topLevelItem(0));
    window->RunCommand(gui::ID_EXP_SITE_GO);
    ASSERT_TRUE(Listed(5));

    QTreeWidget& files = window->FileList();
    std::set<QString> folders, plain;
    for (int row = 0; row < files.topLevelItemCount(); ++row) {
        (row < 2 ? folders : plain).insert(files.topLevelItem(row)->text(0));
    }
    EXPECT_EQ(folders, (std::set<QString>{"docs", "pub"}));
    EXPECT_EQ(plain, (std::set<QString>{"a.bin", "b.txt", "zz.iso"}));
    EXPECT_EQ(Row("a.bin")->text(1), "10");
    EXPECT_GT(window->LogList().count(), 0);
    // The site's root with its two folders; no stand-in child is shown.
    QTreeWidget& tree = window->FolderTree();
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(tree.topLevelItem(0)->text(0), "Local");
    EXPECT_EQ(tree.topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(tree.topLevelItem(0)->child(0)->childCount(), 0);

    // Two files and a folder: two tasks, and the box says so; the same again
    // adds none.
    for (const char* name : {"a.bin", "zz.iso", "pub"}) {
        Row(name)->setSelected(true);
    }
    const std::string added = ctx->lang.GetLangText("SiteExp_DownloadFiles");
    window->RunCommand(gui::ID_EXP_DOWNLOAD);
    EXPECT_EQ(QueuedTasks(), 2u);
    EXPECT_EQ(questions.asked.back().Text, "2 " + added);
    window->RunCommand(gui::ID_EXP_DOWNLOAD);
    EXPECT_EQ(QueuedTasks(), 2u);
    EXPECT_EQ(questions.asked.back().Text, "0 " + added);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the wait cursor went away

    files.clearSelection();
    Row("b.txt")->setSelected(true);
    window->RunCommand(gui::ID_EXP_COPY_URL);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), server.Url("b.txt"));

    // A double-click on a folder lists it.
    QTreeWidgetItem* pub = Row("pub");
    const QPoint at = files.visualItemRect(pub).center();
    QTest::mouseClick(files.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(files.viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(Listed(1));
    EXPECT_EQ(files.topLevelItem(0)->text(0), "inner.txt");
    EXPECT_EQ(window->Model().FolderPath(window->Model().CurrentFolder()), "/pub/");
    window->RunCommand(gui::ID_EXP_UP);
    ASSERT_TRUE(Listed(5));
    EXPECT_EQ(Row("pub")->data(1, Qt::DisplayRole).toString(), "0");
}

// Opened from the site list's New: a saved site shows in the list at once.
TEST_F(ExplorerWindowTest, NewSiteFromTheListIsSavedAndShown) {
    bool filled = false;
    QTimer::singleShot(0, window.get(), [&] {
        auto* dialog = qobject_cast<gui::SiteDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        dialog->findChild<QLineEdit*>("Name")->setText("Mirror");
        dialog->findChild<QPlainTextEdit*>("Url")->setPlainText("ftp://127.0.0.1:2121/pub");
        filled = true;
        dialog->accept();
    });
    // Closes the dialog should the first timer miss it: exec must end.
    QTimer::singleShot(5000, window.get(), [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
        }
    });
    window->RunCommand(gui::ID_EXP_SITE_NEW);
    ASSERT_TRUE(filled);
    ASSERT_EQ(window->SiteList().topLevelItemCount(), 2);
    EXPECT_EQ(window->SiteList().topLevelItem(1)->text(0), "Mirror");
    EXPECT_EQ(LoadSites(*ctx)[1].Url, "ftp://127.0.0.1:2121/pub/");
}

// The Site command of the running program: the explorer opens modally and
// follows the client through the runtime's loop signal alone (the test
// never renders it itself).
TEST(ExplorerRuntime, SiteCommandOpensAnExplorerThatFollowsTheClient) {
    VARDANE_REQUIRE_SERVER(FtpServer::kBinary);
    FtpServer server;
    WriteFile(server.Root() + "only.bin", "x");
    ASSERT_TRUE(server.Start()) << server.Diagnostics();
    TempDir dir("vardane-explorer-runtime");
    ASSERT_TRUE(MakeDirectories(dir.Path() + "Tasks/"));
    AppContext ctx(DataRoot{dir.Path(), ExecutablePath(nullptr)});
    WriteSite(ctx, 1, {"Local", server.Url("")});
    gui::GuiRuntime runtime(ctx, InstanceLock::TryAcquire(ctx.AppDir()));
    runtime.StartWindow("");

    // Answers the confirmation, opens the site, waits for its row, exits;
    // after 30 s it closes whatever is open so that the command returns.
    bool opened = false, listed = false;
    QElapsedTimer clock;
    clock.start();
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (clock.elapsed() > 30000) {
            if (modal != nullptr) {
                modal->close();
            }
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->button(QMessageBox::Yes)->click();
        } else if (auto* explorer = qobject_cast<gui::ExplorerWindow*>(modal)) {
            if (!opened) {
                opened = true;
                explorer->SiteList().setCurrentItem(explorer->SiteList().topLevelItem(0));
                QTimer::singleShot(0, explorer,
                                   [explorer] { explorer->RunCommand(gui::ID_EXP_SITE_GO); });
            } else if (explorer->FileList().topLevelItemCount() == 1 &&
                       explorer->FileList().topLevelItem(0)->text(0) == "only.bin") {
                listed = true;
                explorer->RunCommand(gui::ID_EXP_EXIT);
            }
        }
    });
    driver.start(20);
    runtime.Window()->RunCommand(ID_SITE_EXPLORER);
    driver.stop();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(listed);
    runtime.Window()->close();
}

using SiteDialogTest = FrameTest;

TEST_F(SiteDialogTest, RefusesBadEntriesAndStoresTheLoginInTheUrl) {
    gui::SiteDialog dialog(nullptr, *ctx, -1, questions, "ftp://old:secret@127.0.0.1:2121/pub");
    auto* name = dialog.findChild<QLineEdit*>("Name");
    auto* login = dialog.findChild<QCheckBox*>("Login");
    auto* user = dialog.findChild<QLineEdit*>("User");
    auto* password = dialog.findChild<QLineEdit*>("Password");
    // The clipboard's login is taken over, the password not shown.
    ASSERT_TRUE(login->isChecked());
    EXPECT_EQ(user->text(), "old");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dialog.findChild<QPlainTextEdit*>("Url")->toPlainText().contains("secret"));

    name->setText("a/b");
    dialog.accept();
    EXPECT_EQ(questions.asked.back().Text, ctx->lang.GetLangText("Msg_InvalidSiteName"));
    name->setText("Mirror");
    user->setText("new");
    password->clear();
    dialog.accept();
    EXPECT_EQ(questions.asked.back().Text, ctx->lang.GetLangText("EdtSite_InvalidPwd"));
    EXPECT_TRUE(LoadSites(*ctx).empty());
    EXPECT_NE(dialog.result(), QDialog::Accepted);

    password->setText("pw");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const std::vector<SiteEntry> sites = LoadSites(*ctx);
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0].Name, "Mirror");
    EXPECT_EQ(sites[0].Url, "ftp://new:pw@127.0.0.1:2121/pub/");
}

}  // namespace
}  // namespace vardane::test
