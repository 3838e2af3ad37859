// The main window over a frame with a scripted engine: the task list follows
// the queue notice by notice, the view's pop-up menu and rows follow a tap
// on the folder tree, and a language switch relabels the window.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QListWidget>
#include <QMenuBar>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include "app/command_ids.h"
#include "gui/access_keys.h"
#include "gui/icons.h"
#include "gui/main_window.h"
#include "gui/task_list_model.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/utf16.h"
#include "settings/registry_paths.h"
#include "task/progress_file.h"
#include "task/url.h"
#include "tests/app/frame_fixture.h"

namespace vardane::test {
namespace {

class WindowTest : public FrameTest {
  protected:
    void Open() {
        CreateFrame();
        window = std::make_unique<gui::MainWindow>(*frame, nullptr);
        host.modelChanged = [this](unsigned parts) { window->Render(parts); };
        tester = std::make_unique<QAbstractItemModelTester>(
            &window->Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        QObject::connect(&window->Model(), &QAbstractItemModel::modelReset, [this] { ++resets; });
        QApplication::processEvents();
    }
    void TearDown() override {
        host.modelChanged = nullptr;
        tester.reset();
        window.reset();
    }
    std::vector<std::string> ShownIds() {
        std::vector<std::string> ids;
        for (int r = 0; r < window->Model().rowCount(); ++r) {
            ids.push_back(window->Model().IdAt(r));
        }
        return ids;
    }
    std::vector<std::string> QueueIds(TaskList list) {
        std::vector<std::string> ids;
        for (const QueuedTask& t : frame->Queue().Tasks(list)) {
            ids.push_back(t.Id);
        }
        return ids;
    }
    QString Cell(int row, int column) {
        return window->Model().index(row, column).data().toString();
    }
    // What the table shows, row by row (it may be sorted).
    QString Shown(int row, int column) {
        return window->TaskTable().model()->index(row, column).data().toString();
    }
    std::vector<std::string> ShownInTable() {
        std::vector<std::string> ids;
        for (int r = 0; r < window->TaskTable().model()->rowCount(); ++r) {
            ids.push_back(Shown(r, kIdColumn).toStdString());
        }
        return ids;
    }
    void ClickHeader(int column) {
        QHeaderView* header = window->TaskTable().horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 4, 4));
    }
    void ShowWindow() {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void SetSizes(const std::string& id, int64_t size, int64_t pos) {
        UpdateProgress(ProgressFilePath(dir.Path(), id), [&](TaskProgressRecord& r) {
            r.FileSize = std::to_string(size);
            r.FilePos = std::to_string(pos);
        });
    }

    std::unique_ptr<gui::MainWindow> window;
    std::unique_ptr<QAbstractItemModelTester> tester;
    int resets = 0;
};

TEST_F(WindowTest, TaskListFollowsTheQueueRowByRowWithoutReset) {
    AddTask("1001", "http://127.0.0.1:1/a.bin");
    AddTask("1002", "http://127.0.0.1:1/b.bin");
    AddTask("1003", "http://127.0.0.1:1/c.bin");
    Open();
    ASSERT_EQ(ShownIds(), (std::vector<std::string>{"1001", "1002", "1003"}));
    EXPECT_EQ(Cell(1, 0), "b.bin");
    int inserted = 0, moved = 0, changed = 0;
    QObject::connect(&window->Model(), &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&window->Model(), &QAbstractItemModel::layoutChanged, [&] { ++moved; });
    QObject::connect(&window->Model(), &QAbstractItemModel::dataChanged, [&] { ++changed; });
    resets = 0;

    // A task added by the new task dialog: one row at the end.
    AddTask("1004", "http://127.0.0.1:1/d.bin");
    frame->Operations().Added("1004", false);
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(Cell(3, 0), "d.bin");

    // The selected task moves up: its row moves, and stays selected.
    window->TaskTable().selectRow(3);
    frame->Operations().Move({"1004"}, MoveKind::Up);
    EXPECT_GE(moved, 1);
    EXPECT_EQ(ShownIds(), QueueIds(TaskList::Downloading));
    EXPECT_EQ(ShownIds()[2], "1004");
    QModelIndexList selected = window->TaskTable().selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(window->Model().IdAt(selected[0].row()), "1004");

    // To the bottom and back to the top: the rows follow the list file.
    frame->Operations().Move({"1004"}, MoveKind::Bottom);
    EXPECT_EQ(ShownIds(), QueueIds(TaskList::Downloading));
    frame->Operations().Move({"1004"}, MoveKind::Top);
    EXPECT_EQ(ShownIds(), QueueIds(TaskList::Downloading));
    EXPECT_EQ(ShownIds()[0], "1004");
    EXPECT_EQ(ListIds(TaskList::Downloading), ShownIds());

    // Started: its row changes in place (state icon, speed).
    window->RunCommand(ID_START);
    EXPECT_EQ(engine.started, (std::vector<std::string>{"1004"}));
    EXPECT_GE(changed, 1);
    EXPECT_EQ(resets, 0);

    // Deleted (confirmed): its row goes, the others stay in queue order.
    window->RunCommand(ID_DELETE);
    SlotRunning("1004").EndFromWorker(TaskState::Stopped);
    QApplication::processEvents();
    EXPECT_EQ(ShownIds(), (std::vector<std::string>{"1001", "1002", "1003"}));
    EXPECT_EQ(resets, 1);
}

// Select all + Del of 2,000 rows: one reset of the model, and the window
// and the frame agree that nothing is selected afterwards.
TEST_F(WindowTest, SelectAllAndDeleteIsOneReset) {
    std::vector<std::string> ids;
    for (int i = 0; i < 2000; ++i) {
        ids.push_back(std::to_string(10000 + i));
        TaskProgressRecord record;
        record.LocalFileName = "f" + ids.back() + ".bin";
        ASSERT_TRUE(
            WriteProgress(record, ProgressFilePath(dir.Path(), ids.back()), Durability::Deferred));
    }
    ASSERT_TRUE(WriteListFile(ListFilePath(dir.Path(), TaskList::Downloading), ids));
    Open();
    int removed = 0;
    QObject::connect(&window->Model(), &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    resets = 0;
    window->RunCommand(ID_SELECT_ALL);
    window->RunCommand(ID_DELETE);
    QApplication::processEvents();
    EXPECT_EQ(window->Model().rowCount(), 0);
    EXPECT_EQ(ListIds(TaskList::Deleted).size(), ids.size());
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(removed, 0);
    EXPECT_TRUE(frame->View().SelectedRows().empty());
}

TEST_F(WindowTest, TappingAFolderShowsItsTasksAndItsPopupMenu) {
    AddTask("2001", "http://127.0.0.1:1/running.bin");
    AddTask("2002", "http://127.0.0.1:1/done.bin", TaskState::Completed, TaskList::Completed);
    UpdateProgress(ProgressFilePath(dir.Path(), "2002"), [](TaskProgressRecord& r) {
        r.FileSize = "10";
        r.FilePos = "10";
    });
    Open();

    auto commands = [this] {
        std::vector<int> ids;
        for (const MenuEntry& e : window->TaskPopupEntries()) {
            ids.push_back(e.CommandId);
        }
        return ids;
    };
    auto has = [](const std::vector<int>& ids, int id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    EXPECT_TRUE(has(commands(), ID_START));
    EXPECT_EQ(ShownIds(), (std::vector<std::string>{"2001"}));

    const TreeModel& tree = frame->Pane().Folders();
    window->TapFolder(tree.Children(tree.Top())[1]);
    QApplication::processEvents();
    EXPECT_EQ(ShownIds(), (std::vector<std::string>{"2002"}));
    EXPECT_EQ(Cell(0, 1), "100%");
    EXPECT_TRUE(has(commands(), ID_OPEN_FILE));
    EXPECT_FALSE(has(commands(), ID_START));
    // The frame's selection (row 0 of the new view) is the window's too.
    EXPECT_EQ(window->TaskTable().selectionModel()->selectedRows().size(), 1);
}

TEST_F(WindowTest, LanguageSwitchRelabelsTheWindow) {
    Open();
    auto texts = [this] {
        QStringList all = {window->windowTitle()};
        for (QAction* menu : window->menuBar()->actions()) {
            all << menu->text();
            for (QAction* item : menu->menu()->actions()) {
                all << item->text();
            }
        }
        for (int c = 0; c < 5; ++c) {
            all << window->Model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        }
        auto* tabs = window->findChild<QTabWidget*>();
        all << tabs->tabText(0) << tabs->tabText(1);
        all << window->FolderTree().topLevelItem(0)->child(0)->text(0);
        return all;
    };
    const QStringList english = texts();
    ASSERT_TRUE(english.contains("&File"));

    RegistryKey key(ctx->registry);
    ASSERT_TRUE(key.Open(RegRoot::LocalMachine, kVardaneKey, true));
    key.SetString("CurrentLang", "CHS");
    frame->SettingsChanged();
    QApplication::processEvents();

    const QStringList chinese = texts();
    ASSERT_EQ(chinese.size(), english.size());
    EXPECT_TRUE(chinese.contains(gui::AccessText(ctx->lang, "Menu_Main_File")));
    for (qsizetype i = 1; i < english.size(); ++i) {
        if (!english[i].isEmpty()) {
            EXPECT_NE(english[i], chinese[i]) << "not relabelled: " << english[i].toStdString();
        }
    }
}

// The log list grows line by line as the selected task logs, and follows
// the frame when it starts over (full at 30 lines, or another task).
TEST_F(WindowTest, LogListShowsExactlyTheFramesLines) {
    AddTask("101", "http://127.0.0.1:1/a.bin");
    AddTask("102", "http://127.0.0.1:1/b.bin");
    Open();
    frame->OnCommand(ID_START_ALL);
    SelectIds({"101"});
    auto* list = window->findChild<QListWidget*>(QStringLiteral("logList"));
    ASSERT_NE(list, nullptr);
    auto shown = [list] {
        std::vector<std::string> texts;
        for (int i = 0; i < list->count(); ++i) {
            texts.push_back(list->item(i)->text().toStdString());
        }
        return texts;
    };
    auto expected = [this] {
        std::vector<std::string> texts;
        for (const LogLine& line : frame->Log().LogList()) {
            texts.push_back(line.Text);
        }
        return texts;
    };
    for (int i = 1; i <= 35; ++i) {
        frame->OnTaskLog(
            TaskLogEntry{"101", 0, static_cast<LogKind>(i % 4), "line " + std::to_string(i)});
        ASSERT_EQ(shown(), expected()) << i;
    }
    ASSERT_EQ(shown().size(), 5u);  // started over after 30 lines
    SelectIds({"102"});
    EXPECT_EQ(shown(), expected());
    EXPECT_EQ(shown().size(), 0u);
}

// A sort is a view: the queue and its file keep their order, a command hits
// the task shown in the clicked row, and a third click shows the queue order.
TEST_F(WindowTest, SortingByAColumnLeavesTheQueueOrder) {
    AddTask("3001", "http://127.0.0.1:1/a.bin");
    AddTask("3002", "http://127.0.0.1:1/b.bin");
    AddTask("3003", "http://127.0.0.1:1/c.bin");
    SetSizes("3001", 100, 0);
    SetSizes("3002", 300, 0);
    SetSizes("3003", 200, 0);
    Open();
    ShowWindow();
    const std::vector<std::string> queue = {"3001", "3002", "3003"};
    ClickHeader(2);
    EXPECT_EQ(ShownInTable(), (std::vector<std::string>{"3001", "3003", "3002"}));
    ClickHeader(2);
    EXPECT_EQ(ShownInTable(), (std::vector<std::string>{"3002", "3003", "3001"}));
    EXPECT_EQ(QueueIds(TaskList::Downloading), queue);
    EXPECT_EQ(ListIds(TaskList::Downloading), queue);

    window->TaskTable().selectRow(1);
    window->RunCommand(ID_DELETE);
    EXPECT_EQ(ListIds(TaskList::Deleted), (std::vector<std::string>{"3003"}));
    EXPECT_EQ(ShownInTable(), (std::vector<std::string>{"3002", "3001"}));
    ClickHeader(2);
    EXPECT_EQ(ShownInTable(), (std::vector<std::string>{"3001", "3002"}));
}

// Sizes read as KiB/MiB in the window (the model keeps the list's bytes);
// the View menu switches back to bytes, and the choice, the column widths
// and the window's size outlive the window.
TEST_F(WindowTest, ReadableUnitsAndLayoutAreRemembered) {
    AddTask("4001", "http://127.0.0.1:1/a.bin");
    SetSizes("4001", 3 * 1024 * 1024 / 2, 1024);
    Open();
    EXPECT_EQ(Shown(0, 2), "1.5 MiB");
    EXPECT_EQ(Shown(0, 3), "1.0 KiB");
    EXPECT_EQ(Cell(0, 2), "1572864");
    auto* toggle = window->findChild<QAction*>(QStringLiteral("readableUnits"));
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(toggle->isChecked());
    toggle->trigger();
    EXPECT_EQ(Shown(0, 2), "1572864");
    EXPECT_EQ(Shown(0, 3), "1024");

    window->resize(900, 600);
    window->TaskTable().setColumnWidth(0, 321);
    window->close();
    window = std::make_unique<gui::MainWindow>(*frame, nullptr);
    EXPECT_EQ(Shown(0, 2), "1572864");
    EXPECT_EQ(window->TaskTable().columnWidth(0), 321);
    EXPECT_EQ(window->size(), QSize(900, 600));
}

// A failed task says why: its last error line is the row's tooltip, and the
// Log tab still shows its lines once its run has ended, and the line after a
// restart (kept in its progress file, with no password and no control
// character).
TEST_F(WindowTest, FailedTaskShowsItsErrorAfterItsRunEnded) {
    AddTask("5001", "http://127.0.0.1:1/a.bin");
    AddTask("5002", "http://127.0.0.1:1/b.bin");
    Open();
    frame->Operations().Start("5001");
    frame->OnTaskLog(TaskLogEntry{"5001", 0, LogKind::Info, "Connected"});
    frame->OnTaskLog(TaskLogEntry{"5001", 1, LogKind::Error,
                                  "<b>404</b> Not Found\x1b[2J from ftp://bob:s3cret@host/a.bin"});
    frame->OnTaskLog(TaskLogEntry{"5001", 1, LogKind::Info, "Giving up"});
    SlotRunning("5001").EndFromWorker(TaskState::Failed);
    QApplication::processEvents();
    // The slot's next task does not take the ended task's lines with it.
    frame->Operations().Start("5002");
    SelectIds({"5001"});
    const QString tip = window->Model().index(0, 0).data(Qt::ToolTipRole).toString();
    const QString kept = "&lt;b&gt;404&lt;/b&gt; Not Found?[2J from ftp://bob:******@host/a.bin";
    EXPECT_TRUE(tip.contains(kept)) << tip.toStdString();
    EXPECT_EQ(frame->Log().LogTree().SelectedThread, 2);
    auto* list = window->findChild<QListWidget*>(QStringLiteral("logList"));
    ASSERT_EQ(list->count(), 2);
    EXPECT_TRUE(list->item(0)->text().startsWith("<b>404</b> Not Found"));
    EXPECT_FALSE(window->Model().index(1, 0).data(Qt::ToolTipRole).isValid());

    // After a restart: from the file, after every designed line.
    SlotRunning("5002").EndFromWorker(TaskState::Stopped);
    TearDown();
    frame->Close();
    frame.reset();
    engine.slots.clear();
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(ProgressFilePath(dir.Path(), "5001"), bytes));
    const std::string text = DecodeUtf16Le(bytes.substr(2));
    EXPECT_NE(text.find("Block_3=\r\nLastError=<b>404</b>"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    Open();
    SelectIds({"5001"});
    EXPECT_TRUE(window->Model().index(0, 0).data(Qt::ToolTipRole).toString().contains(kept));
    list = window->findChild<QListWidget*>(QStringLiteral("logList"));
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(list->item(0)->text().startsWith("<b>404</b> Not Found?[2J"));

    // A new run forgets it.
    frame->Operations().Start("5001");
    SlotRunning("5001").EndFromWorker(TaskState::Stopped);
    EXPECT_EQ(ReadProgress(ProgressFilePath(dir.Path(), "5001")).LastError, "");
}

// The limit's slider moves only while the box is ticked, and its caption
// follows every move, a page step too.
TEST_F(WindowTest, SpeedLimitSliderOnlyWhileTicked) {
    Open();
    auto* slider = window->findChild<QSlider*>(QStringLiteral("speedLimit"));
    auto* box = window->findChild<QCheckBox*>();
    EXPECT_EQ(slider->isEnabled(), box->isChecked());
    if (box->isChecked()) {
        box->click();
        EXPECT_FALSE(slider->isEnabled());
    }
    box->click();
    ASSERT_TRUE(slider->isEnabled());
    slider->setValue(100);
    slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_GT(slider->value(), 110);
    EXPECT_EQ(box->text(), QString::number(slider->value()) + " KB/s");
    box->click();
    EXPECT_FALSE(slider->isEnabled());
}

// At its first size the list needs no horizontal scrolling and the widest
// speed text fits; waiting and stopped tasks differ in shape.
TEST_F(WindowTest, DefaultWindowFitsItsColumnsAndIconsDifferInShape) {
    AddTasks(3);
    Open();
    ShowWindow();
    ASSERT_EQ(window->size(), QSize(760, 480));
    QTableView& table = window->TaskTable();
    int sum = 0;
    for (int c = 0; c < table.model()->columnCount(); ++c) {
        sum += table.isColumnHidden(c) ? 0 : table.columnWidth(c);
    }
    EXPECT_LE(sum, table.viewport()->width());
    EXPECT_GT(table.columnWidth(4), table.fontMetrics().horizontalAdvance("72661.8 KB/s"));

    // Compared inside the border ring: a square a pixel larger or with
    // rounded corners is the same shape.
    auto mask = [](int image) {
        return gui::ImageIcon(image).pixmap(16, 16).toImage().createAlphaMask();
    };
    int differ = 0;
    const QImage waiting = mask(imgTaskWaiting), stopped = mask(imgTaskStopped);
    for (int y = 4; y < 12; ++y) {
        for (int x = 4; x < 12; ++x) {
            differ += waiting.pixelIndex(x, y) != stopped.pixelIndex(x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(differ, 8);
}

}  // namespace
}  // namespace vardane::test
