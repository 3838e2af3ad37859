// vardane-screenshots DIR: renders the main window offscreen with tasks in
// every state, the task and category dialogs, every page of the settings
// sheet, the site explorer (on a listing served from this process) and the
// site dialog into DIR/*.png, for the README. The tasks live in a temporary
// data root and "run" in slots that never transfer a byte.
#include <stdlib.h>

#include <QApplication>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "app/main_frame.h"
#include "app/main_frame_host.h"
#include "app/task_engine.h"
#include "dialogs/edit_category_dialog.h"
#include "dialogs/edit_task_dialog.h"
#include "dialogs/question.h"
#include "explorer/site_list.h"
#include "gui/dialogs/gui_dialogs.h"
#include "gui/explorer_window.h"
#include "gui/main_window.h"
#include "gui/screenshot_ftp.h"
#include "gui/site_dialog.h"
#include "platform/data_root.h"
#include "platform/file.h"
#include "settings/app_context.h"
#include "task/download_task.h"
#include "task/progress_file.h"
#include "task/task_list.h"
#include "task/url.h"

namespace vardane {
namespace {

class StillSlot : public ISlotEngine {
  public:
    explicit StillSlot(AppContext& ctx) : task_(ctx) {}
    DownloadTask& Task() override { return task_; }
    bool Start(const std::string& /*id*/, const TaskProgressRecord& /*record*/) override {
        task_.Active = true;
        idle_ = false;
        return true;
    }
    void Stop(bool /*noSuccessor*/) override {
        task_.Active = false;
        idle_ = true;
    }
    void Tick() override {}
    bool Idle() override { return idle_; }

  private:
    DownloadTask task_;
    bool idle_ = true;
};

class StillEngine : public ITaskEngine {
  public:
    std::unique_ptr<ISlotEngine> MakeSlot(AppContext& ctx) override {
        return std::make_unique<StillSlot>(ctx);
    }
    void SampleSpeed(AppContext& /*ctx*/, ITaskOwner* /*owner*/) override {}
};

class NoQuestions : public IQuestions {
  public:
    QuestionAnswer Ask(const Question& /*q*/) override { return QuestionAnswer::No; }
};

class YesQuestions : public IQuestions {
  public:
    QuestionAnswer Ask(const Question& /*q*/) override { return QuestionAnswer::Yes; }
};

class WindowHost : public IMainFrameHost {
  public:
    void OnModelChanged(unsigned parts) override {
        if (window != nullptr) {
            window->Render(parts);
        }
    }
    gui::MainWindow* window = nullptr;
};

void AddTask(const std::string& root, TaskList list, const std::string& id, const std::string& name,
             int state, int64_t size, int64_t pos) {
    TaskProgressRecord record;
    record.LocalDir = root + "Download/";
    record.LocalFileName = name;
    record.State = std::to_string(state);
    record.BaseURL = "http://downloads.example.org/";
    record.BaseURL.append(name);
    record.ThreadCount = std::to_string(4);
    record.FileSize = size > 0 ? std::to_string(size) : "";
    record.FilePos = std::to_string(pos);
    if (!WriteProgress(record, ProgressFilePath(root, id)) ||
        !AppendListLine(ListFilePath(root, list), id)) {
        std::fprintf(stderr, "vardane-screenshots: cannot write task %s\n", id.c_str());
    }
}

void Progress(MainFrame& frame, const std::string& id, const std::string& name, int64_t size,
              int64_t pos, double speed) {
    TaskDescriptor d;
    d.TaskId = id;
    d.LocalFileName = name;
    d.FileSize = size;
    d.Downloaded = pos;
    d.BestPercent = static_cast<int>(pos * 100 / size);
    d.AvgSpeedKB = speed;
    d.State = TaskState::Running;
    frame.OnTaskProgress(d);
}

bool Save(gui::MainWindow& window, const std::string& path) {
    QApplication::processEvents();
    if (!window.grab().save(QString::fromStdString(path))) {
        std::fprintf(stderr, "vardane-screenshots: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

bool SaveWidget(QWidget& widget, const std::string& path) {
    QApplication::processEvents();
    if (!widget.grab().save(QString::fromStdString(path))) {
        std::fprintf(stderr, "vardane-screenshots: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

// Runs a modal dialog, saves it once it shows (every page of a tabbed one as
// <path>-<n>.png), and closes it.
bool SaveDialog(const std::string& path, const std::function<void()>& exec) {
    bool saved = false;
    QTimer::singleShot(300, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr) {
            std::fprintf(stderr, "vardane-screenshots: no dialog for %s\n", path.c_str());
            return;
        }
        saved = true;
        if (auto* tabs = dialog->findChild<QTabWidget*>()) {
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                saved = SaveWidget(*dialog, path + "-" + std::to_string(i + 1) + ".png") && saved;
            }
        } else {
            saved = SaveWidget(*dialog, path + ".png");
        }
        dialog->close();
    });
    exec();
    return saved;
}

constexpr const char* kListing =
    "drwxr-xr-x 2 ftp ftp 4096 Mar 03 12:05 debian\r\n"
    "drwxr-xr-x 2 ftp ftp 4096 Mar 03 12:05 docs\r\n"
    "drwxr-xr-x 2 ftp ftp 4096 Mar 03 12:05 images\r\n"
    "-rw-r--r-- 1 ftp ftp 1843 Mar 03 12:05 README\r\n"
    "-rw-r--r-- 1 ftp ftp 658505728 Mar 03 12:05 debian-12-netinst.iso\r\n"
    "-rw-r--r-- 1 ftp ftp 4104 Mar 03 12:05 SHA256SUMS\r\n"
    "-rw-r--r-- 1 ftp ftp 12582912 Mar 03 12:05 ls-lR.gz\r\n";

// The explorer with the first site open and two files picked, then the site
// dialog on the second site.
int SaveExplorer(MainFrame& frame, WindowLoop& loop, QWidget* parent, const std::string& outDir) {
    AppContext& ctx = frame.Context();
    gui::ScreenshotFtp server(kListing);
    WriteSite(ctx, 1, {"Example mirror", "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/"});
    WriteSite(ctx, 2, {"Work server", "ftp://alice:secret@files.example.org/"});
    YesQuestions yes;
    int status = 0;
    {
        gui::ExplorerWindow explorer(parent, frame, yes);
        explorer.resize(480, 420);
        explorer.show();
        status |= SaveWidget(explorer, outDir + "explorer-sites.png") ? 0 : 1;
        explorer.SiteList().setCurrentItem(explorer.SiteList().topLevelItem(0));
        explorer.RunCommand(gui::ID_EXP_SITE_GO);
        for (int i = 0;
             i < 200 && (explorer.Model().Busy() || explorer.FileList().topLevelItemCount() < 7);
             ++i) {
            loop.WaitAndPump(50);
            explorer.Render();
            QApplication::processEvents();
        }
        for (int row : {4, 5}) {
            explorer.FileList().topLevelItem(row)->setSelected(true);
        }
        status |= SaveWidget(explorer, outDir + "explorer.png") ? 0 : 1;
    }
    NoQuestions no;
    status |= SaveDialog(outDir + "dialog-site", [&] { gui::ExecSiteDialog(parent, ctx, 2, no); })
                  ? 0
                  : 1;
    return status;
}

int Run(const std::string& outDir, const std::string& exePath) {
    char pattern[] = "/tmp/vardane-shots-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    std::string root(pattern);
    root.push_back('/');
    const int64_t mb = 1 << 20;
    if (!MakeDirectories(root + "Tasks/")) {
        return 1;
    }
    AddTask(root, TaskList::Downloading, "1001", "debian-12-netinst.iso", 2, 628 * mb, 0);
    AddTask(root, TaskList::Downloading, "1002", "podcast-episode-42.mp3", 2, 48 * mb, 0);
    AddTask(root, TaskList::Downloading, "1003", "manual.pdf", 2, 12 * mb, 3 * mb);
    AddTask(root, TaskList::Downloading, "1004", "nightly-build.tar.xz", 5, 0, 0);
    AddTask(root, TaskList::Downloading, "1005", "photos-2024.zip", 2, 230 * mb, 57 * mb);
    AddTask(root, TaskList::Completed, "2001", "firmware-v2.bin", 1, 4 * mb, 4 * mb);
    AddTask(root, TaskList::Completed, "2002", "readme.txt", 1, 2048, 2048);

    // The real executable: the language files beside it are found.
    AppContext ctx(DataRoot{root, exePath});
    WindowLoop loop;
    NoQuestions questions;
    WindowHost host;
    StillEngine engine;
    int status = 0;
    {
        MainFrame frame(ctx, loop, questions, host, engine);
        StartOptions options;
        options.StartThreads = false;
        frame.Create(options);
        gui::MainWindow window(frame, nullptr);
        host.window = &window;
        window.resize(820, 420);
        window.show();
        frame.Operations().Start("1001");  // runs (MaxTasks 1)
        frame.Operations().Start("1002");  // waits for the slot
        Progress(frame, "1001", "debian-12-netinst.iso", 628 * mb, 270 * mb, 812.4);
        frame.View().SelectOnly(0);
        status |= Save(window, outDir + "main-downloading.png") ? 0 : 1;
        frame.Pane().ToggleFolderTree();
        status |= Save(window, outDir + "main-folders.png") ? 0 : 1;
        frame.View().SelectView(TaskView::Completed);
        status |= Save(window, outDir + "main-completed.png") ? 0 : 1;
        EdtTaskDlg task(ctx, questions);
        task.InitNew("http://downloads.example.org/pub/debian-12-netinst.iso");
        status |=
            SaveDialog(outDir + "dialog-new-task", [&] { gui::ExecTaskDialog(&window, task); }) ? 0
                                                                                                : 1;
        EdtCatDlg category(ctx.lang, "Music");
        status |= SaveDialog(outDir + "dialog-category",
                             [&] { gui::ExecCategoryNameDialog(&window, category, questions); })
                      ? 0
                      : 1;
        status |= SaveDialog(outDir + "settings",
                             [&] { gui::ExecSettingsSheet(&window, ctx, questions); })
                      ? 0
                      : 1;
        status |= SaveExplorer(frame, loop, &window, outDir);
        host.window = nullptr;
        frame.Close();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return status;
}

}  // namespace
}  // namespace vardane

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vardane-screenshots DIR\n");
        return 2;
    }
    QApplication app(argc, argv);
    std::string dir = argv[1];
    if (dir.back() != '/') {
        dir += '/';
    }
    return vardane::Run(dir, vardane::ExecutablePath(argv[0]));
}
