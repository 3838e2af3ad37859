// The Qt dialogs over real models: a refused OK leaves the dialog open with
// the focus on the field the model names, OK writes the settings store, and
// a language switch relabels the dialogs made after it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "gui/dialogs/dialog_windows.h"
#include "gui/dialogs/gui_dialogs.h"
#include "platform/registry.h"
#include "platform/utf16.h"
#include "settings/registry_paths.h"
#include "tests/dialogs/dialog_test_root.h"

namespace vardane::gui {
namespace {

using test::DialogTestRoot;
using test::ScriptedQuestions;

template <typename T>
T* Child(QWidget* window, const char* name) {
    T* child = window->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

void ClickOk(QWidget* window) {
    window->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

// The dialog as the user sees it: shown and active, so focus moves are real.
void Show(QWidget* window) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

class GuiDialogsTest : public ::testing::Test {
  protected:
    AppContext& Ctx() { return root.Ctx(); }

    DialogTestRoot root;
    ScriptedQuestions questions;
};

TEST_F(GuiDialogsTest, TaskDialogRefusalFocusesTheNamedField) {
    QGuiApplication::clipboard()->setText("ftp://ftp.example/pub/file.zip");
    EdtTaskDlg model(Ctx(), questions);
    InitNewTask(model, "");
    TaskDialog dialog(nullptr, model);
    Show(&dialog);
    EXPECT_EQ(Child<QPlainTextEdit>(&dialog, "URL")->toPlainText(),
              "ftp://ftp.example/pub/file.zip");
    EXPECT_EQ(Child<QLineEdit>(&dialog, "Rename")->text(), "file.zip");

    auto* user = Child<QLineEdit>(&dialog, EdtTaskDlg::kFieldUid);
    auto* password = Child<QLineEdit>(&dialog, EdtTaskDlg::kFieldPwd);
    EXPECT_FALSE(user->isEnabled());
    Child<QCheckBox>(&dialog, "Login")->setChecked(true);
    EXPECT_TRUE(user->isEnabled());
    user->setText("anna");
    ClickOk(&dialog);
    ASSERT_EQ(questions.asked.size(), 1u);
    EXPECT_EQ(questions.asked[0].Text, "Please enter the password.");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), password);

    // Typing login data into the address fills the edits.
    Child<QPlainTextEdit>(&dialog, "URL")->setPlainText("ftp://bob:pw@ftp.example/pub/b.zip");
    EXPECT_EQ(user->text(), "bob");
    EXPECT_EQ(password->text(), "pw");
    // A checksum that is none keeps the dialog open on its field.
    auto* checksum = Child<QLineEdit>(&dialog, EdtTaskDlg::kFieldChecksum);
    checksum->setText("md5=123");
    ClickOk(&dialog);
    ASSERT_EQ(questions.asked.size(), 2u);
    EXPECT_EQ(QApplication::focusWidget(), checksum);
    checksum->setText("md5=900150983cd24fb0d6963f7d28e17f72");
    ClickOk(&dialog);
    EXPECT_EQ(questions.asked.size(), 2u);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(model.Accepted());
    EXPECT_EQ(model.FinalUrl(), "ftp://bob:pw@ftp.example/pub/b.zip");
}

// The address field shows the password masked; editing the rest of the
// address keeps the real login in what OK stores, for FTP and for HTTP.
// Enter in the address field accepts (the second case) like OK, and puts no
// line break into the address.
TEST_F(GuiDialogsTest, TaskDialogShowsTheAddressMaskedAndStoresTheRealOne) {
    const std::pair<std::string, std::string> cases[] = {
        {"ftp://bob:s3cret@ftp.example/pub/a.zip", "ftp://bob:s3cret@ftp.example/pub/b.zip"},
        {"http://bob:s3cret@www.example/a.zip", "http://bob:s3cret@www.example/b.zip"},
    };
    bool byEnter = false;
    for (const auto& [url, stored] : cases) {
        EdtTaskDlg model(Ctx(), questions);
        InitNewTask(model, url);
        TaskDialog dialog(nullptr, model);
        Show(&dialog);
        auto* field = Child<QPlainTextEdit>(&dialog, "URL");
        const std::string shown = field->toPlainText().toStdString();
        EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
        field->setPlainText(QString::fromStdString(
            shown.substr(0, shown.size() - std::string("a.zip").size()) + "b.zip"));
        if (byEnter) {
            field->setFocus();
            field->moveCursor(QTextCursor::End);
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            ClickOk(&dialog);
        }
        byEnter = true;
        EXPECT_TRUE(model.Accepted()) << url;
        EXPECT_EQ(model.FinalUrl(), stored);
    }
}

TEST_F(GuiDialogsTest, SettingsSheetRefusesOutOfRangeAndWritesTheStore) {
    SettingDlgSheet model(Ctx(), questions);
    SettingsSheetDialog dialog(nullptr, model);
    Show(&dialog);
    auto* tabs = Child<QTabWidget>(&dialog, "Pages");
    auto* timeOut = Child<QLineEdit>(&dialog, SettingDlgSheet::kFieldConnectionTimeOut);
    timeOut->setText("91");
    Child<QLineEdit>(&dialog, SettingDlgSheet::kFieldMinBlock)->setText("512");
    Child<QComboBox>(&dialog, "MaxTasks")->setCurrentIndex(3);
    tabs->setCurrentIndex(SettingDlgSheet::kPageProxy);
    ClickOk(&dialog);
    ASSERT_EQ(questions.asked.size(), 1u);
    EXPECT_EQ(questions.asked[0].Text, "1 to 90");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(tabs->currentIndex(), SettingDlgSheet::kPageConnection);
    EXPECT_EQ(QApplication::focusWidget(), timeOut);
    EXPECT_EQ(timeOut->selectedText(), "91");

    timeOut->setText("60");
    ClickOk(&dialog);
    EXPECT_EQ(questions.asked.size(), 1u);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(model.Accepted());

    // What the store file holds, read by a fresh store.
    Registry stored(root.AppDir());
    RegistryKey key(stored);
    ASSERT_TRUE(key.Open(RegRoot::CurrentUser, GroupKeyPath("Connection"), false));
    EXPECT_EQ(key.QueryString("ConnectionTimeOut"), "60");
    EXPECT_EQ(key.QueryString("MaxTasks"), "4");
    ASSERT_TRUE(key.Open(RegRoot::CurrentUser, GroupKeyPath("General"), false));
    EXPECT_EQ(key.QueryString("MinBlock"), "512");
    EXPECT_EQ(Ctx().settings.MaxTasks, 4);
}

// Made small, the dialogs still show every page's tab and a whole folder
// path.
TEST_F(GuiDialogsTest, DialogsShowAllTheyHold) {
    SettingDlgSheet sheet(Ctx(), questions);
    SettingsSheetDialog dialog(nullptr, sheet);
    dialog.resize(342, 320);
    Show(&dialog);
    QTabBar* bar = Child<QTabWidget>(&dialog, "Pages")->tabBar();
    for (int tab = 0; tab < bar->count(); ++tab) {
        EXPECT_TRUE(bar->rect().contains(bar->tabRect(tab))) << tab;
    }

    EdtTaskDlg model(Ctx(), questions);
    InitNewTask(model, "http://example.com/a.zip");
    TaskDialog task(nullptr, model);
    Show(&task);
    auto* saveTo = Child<QLineEdit>(&task, "SaveTo");
    ASSERT_GE(saveTo->text().size(), 20);
    EXPECT_GE(saveTo->width(), saveTo->fontMetrics().horizontalAdvance(saveTo->text()));
}

TEST_F(GuiDialogsTest, LanguageSwitchRelabelsTheNextDialog) {
    test::WriteFile(root.Path("Lang/CHS"),
                    Utf16LeFileBytes("[Lang]\r\nLanguage=Chinese\r\nAppTitle=Vardane-CHS\r\n"
                                     "EdtTaskDlg_URL=URL-CHS\r\n"));
    EdtTaskDlg before(Ctx(), questions);
    InitNewTask(before, "http://example.com/a.zip");
    TaskDialog old(nullptr, before);
    EXPECT_EQ(Child<QLabel>(&old, "EdtTaskDlg_URL")->text(), "Address");

    SettingDlgSheet sheet(Ctx(), questions);
    SettingsSheetDialog dialog(nullptr, sheet);
    auto* languages = Child<QComboBox>(&dialog, "Language");
    ASSERT_EQ(languages->count(), 3);
    EXPECT_EQ(languages->itemText(1), "Chinese");
    languages->setCurrentIndex(1);
    ClickOk(&dialog);
    ASSERT_TRUE(sheet.Accepted());

    EdtTaskDlg after(Ctx(), questions);
    InitNewTask(after, "http://example.com/a.zip");
    TaskDialog next(nullptr, after);
    EXPECT_EQ(Child<QLabel>(&next, "EdtTaskDlg_URL")->text(), "URL-CHS");
    EXPECT_EQ(next.windowTitle(), "Vardane-CHS");
    // A dialog made before keeps its texts.
    EXPECT_EQ(Child<QLabel>(&old, "EdtTaskDlg_URL")->text(), "Address");
}

}  // namespace
}  // namespace vardane::gui
