#include "UXMLToDB.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLocale>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <sstream>
#include <climits>
#include <cmath>

#include "columnpolicy.h"
#include "connectiondialog.h"
#include "connectionform.h"
#include "importoptions.h"
#include "keyring.h"
#include "loadoptionsdialog.h"
#include "passwords.h"
#include "plantarget.h"
#include "previewdialog.h"
#include "registry.h"
#include "scripttarget.h"
#include "screenscale.h"
#include "settings.h"
#include "taskprogress.h"
#include "treeviewlook.h"
#include "words.h"

// The pictures live in this library's resources; a static library must register them.
static void initWindowResources() { Q_INIT_RESOURCE(mainwindow); }

namespace osmerin {

namespace {
// The caption of the window's own message boxes.
QString caption() { return TFrmXMLToDB::tr("Notice"); }
const char* const kRolePictures[] = {":/osmerin/role0_element.png", ":/osmerin/role1_table.png",
                                     ":/osmerin/role2_column.png", ":/osmerin/role3_value.png"};
}  // namespace

LoadResult TXMLDocument::Parse(NodeTree& tree, NodeId parent, const LoadOptions& options) const {
  return ParseXMLFile(tree, FileName, parent, options);
}

namespace {
// The view's '*' key opens every node below the current one. On a record list of millions
// that would freeze the window and fill memory with rows, so a subtree larger than this
// opens one level instead.
constexpr std::size_t kExpandAllLimit = 100000;

class BoundedExpandAll : public QObject {
 public:
  BoundedExpandAll(QTreeView* view, const NodeTreeModel* model)
      : QObject(view), view_(view), model_(model) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress ||
        static_cast<QKeyEvent*>(event)->key() != Qt::Key_Asterisk)
      return false;
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid()) return false;
    const NodeTree& tree = model_->tree();
    const NodeId top = model_->nodeOf(current);
    std::size_t count = 0;  // counted only up to the limit: the walk stays short
    for (NodeId n = top; n != kNoNode && count <= kExpandAllLimit; n = tree.nextPreOrder(n, top))
      ++count;
    if (count <= kExpandAllLimit) return false;  // small enough: the view opens it all
    view_->expand(current);
    return true;
  }

 private:
  QTreeView* view_;
  const NodeTreeModel* model_;
};

// Files dragged from a file manager onto the tree: they load under the node they are
// dropped on, or at the top level below the last node. Nodes themselves cannot be dragged.
class FileDropTarget : public QObject {
 public:
  FileDropTarget(TFrmXMLToDB* window, QTreeView* view, const NodeTreeModel* model)
      : QObject(view), window_(window), view_(view), model_(model) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // Only files are taken; the view's own drop of model rows stays out of play.
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (localFiles(e->mimeData()).empty()) {
          e->ignore();
          return true;
        }
        e->setDropAction(Qt::CopyAction);
        e->accept();
        return true;
      }
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        std::vector<std::string> files = localFiles(e->mimeData());
        if (files.empty()) {
          e->ignore();
          return true;
        }
        e->setDropAction(Qt::CopyAction);
        e->accept();
        const QModelIndex target = view_->indexAt(e->position().toPoint());
        window_->QueueXMLFiles(std::move(files), model_->nodeOf(target));
        return true;
      }
      default:
        return false;
    }
  }

 private:
  static std::vector<std::string> localFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
      if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    return files;
  }

  TFrmXMLToDB* window_;
  QTreeView* view_;
  const NodeTreeModel* model_;
};
}  // namespace

TFrmXMLToDB::TFrmXMLToDB(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      FProgressDelay(TaskProgress::kDefaultDelay) {
  initWindowResources();

  showTitle();
  setWindowIcon(AppIcon());
  // The layout is given in pixels at 96 pixels per inch; a screen of more takes it larger.
  const double scale = ScreenScale();
  const auto px = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
  // Every control uses the window's font: 8 points, 11 pixels high at 96 pixels per inch.
  QFont windowFont = font();
  windowFont.setPixelSize(px(11));
  setFont(windowFont);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);

  Button1 = new QPushButton(tr("Load XML"), this);

  for (const char* name : kRolePictures) ImageList1.append(QPixmap(QString::fromLatin1(name)));
  FTreeModel = new NodeTreeModel(this);
  FTreeModel->setRolePictures(ImageList1);

  TreeView1 = new QTreeView(this);
  // The style does not belong to the view; as a later child of the window it outlives it.
  auto* treeStyle = new TreeLineStyle();
  treeStyle->setParent(this);
  TreeView1->setStyle(treeStyle);
  TreeView1->setItemDelegate(new NodeItemDelegate(TreeView1));
  TreeView1->setModel(FTreeModel);
  TreeView1->setHeaderHidden(true);
  TreeView1->header()->setStretchLastSection(true);
  TreeView1->setIndentation(px(19));
  TreeView1->setIconSize(QSize(16, 16));
  TreeView1->setRootIsDecorated(true);
  TreeView1->setItemsExpandable(true);
  TreeView1->setSortingEnabled(false);
  TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
  TreeView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  TreeView1->setEditTriggers(QAbstractItemView::SelectedClicked |
                             QAbstractItemView::EditKeyPressed);
  TreeView1->setDragEnabled(false);
  TreeView1->setAnimated(false);
  // Every row is one line high: the view need not measure millions of rows.
  TreeView1->setUniformRowHeights(true);
  TreeView1->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  TreeView1->setFocusPolicy(Qt::StrongFocus);
  TreeView1->installEventFilter(new BoundedExpandAll(TreeView1, FTreeModel));
  // The viewport is the widget under the pointer: it takes the drop.
  TreeView1->setAcceptDrops(true);
  TreeView1->viewport()->setAcceptDrops(true);
  TreeView1->viewport()->installEventFilter(new FileDropTarget(this, TreeView1, FTreeModel));
  // 清空 empties the tree; a load adds to what the tree holds, as ever.
  ClearAction = new QAction(tr("Clear"), this);
  ClearAction->setToolTip(tr("Remove every node from the tree"));
  connect(ClearAction, &QAction::triggered, this, [this] {
    if (!FBusy) runHandler([this] { ClearTree(); });
  });
  TreeView1->addAction(ClearAction);
  TreeView1->setContextMenuPolicy(Qt::ActionsContextMenu);
  // The load options, where the user loads a file: on 载入XML's context menu.
  LoadOptionsAction = new QAction(tr("Load Options…"), this);
  LoadOptionsAction->setToolTip(tr("Attributes, nested records and texts holding \"//\" for the "
                                   "loads from now on"));
  connect(LoadOptionsAction, &QAction::triggered, this, [this] {
    if (!FBusy) runHandler([this] { LoadOptionsSettings(); });
  });
  Button1->addAction(LoadOptionsAction);
  Button1->setContextMenuPolicy(Qt::ActionsContextMenu);

  Button2 = new QPushButton(tr("Import to DB"), this);
  placeControls(scale);

  // Enter presses the button that has the focus, and no button is the default one.
  for (QPushButton* b : {Button1, Button2}) {
    b->setFocusPolicy(Qt::StrongFocus);
    b->setAutoDefault(true);
    b->setDefault(false);
  }
  setTabOrder(Button1, TreeView1);
  setTabOrder(TreeView1, Button2);
  Button1->setFocus();

  OpenDialog1 = [this] { return runOpenDialog(); };
  ShowMessageBox = [this](const TMessage& m) { runMessageBox(m); };
  ExecConnectionDialog = [this](TConnectionDialog& d) { return runConnectionDialog(d); };
  ExecLoadOptionsDialog = [this](TLoadOptionsDialog& d) { return runLoadOptionsDialog(d); };
  AskPassword = [this](const QString& where) { return runPasswordPrompt(where); };

  // The connection dialog, from 导入到DB's context menu and from anywhere in the window by
  // its shortcut; the window keeps its two buttons.
  ConnectionSettingsAction = new QAction(tr("Connection Settings…"), this);
  ConnectionSettingsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  ConnectionSettingsAction->setShortcutContext(Qt::WindowShortcut);
  connect(ConnectionSettingsAction, &QAction::triggered, this, [this] {
    if (!FBusy) runHandler([this] { ConnectionSettings(); });
  });
  addAction(ConnectionSettingsAction);
  Button2->addAction(ConnectionSettingsAction);
  // The import options, where the user imports: on 导入到DB's context menu.
  ImportOptionsAction = new QAction(tr("Import Options…"), this);
  ImportOptionsAction->setToolTip(
      tr("What the import does with a table that is there: replace, append, truncate or upsert"));
  connect(ImportOptionsAction, &QAction::triggered, this, [this] {
    if (!FBusy) runHandler([this] { ImportOptionsSettings(); });
  });
  Button2->addAction(ImportOptionsAction);
  ExecImportOptionsDialog = [this](TImportOptionsDialog& d) { return runImportOptionsDialog(d); };
  PreviewAction = new QAction(tr("Preview Import…"), this);
  connect(PreviewAction, &QAction::triggered, this, [this] {
    if (!FBusy) runHandler([this] { PreviewImport(); });
  });
  Button2->addAction(PreviewAction);
  ExecPreviewDialog = [](TPreviewDialog& d) { return d.exec() == QDialog::Accepted; };
  // The column policy of the imports from now on, kept in the settings file.
  ColumnsAction = new QAction(tr("Columns"), this);
  auto* columnsMenu = new QMenu(this);
  ColumnPolicyGroup = new QActionGroup(this);
  const std::pair<ColumnPolicy, QString> policies[] = {
      {ColumnPolicy::Fixed, tr("Default columns (varchar(150))")},
      {ColumnPolicy::Fit, tr("Columns that fit (each as long as its longest value)")},
      {ColumnPolicy::Typed, tr("Typed columns (numbers, dates and booleans by their values)")}};
  for (const auto& [policy, label] : policies) {
    QAction* a = columnsMenu->addAction(label);
    a->setCheckable(true);
    a->setData(QString::fromUtf8(ColumnPolicyName(policy)));
    ColumnPolicyGroup->addAction(a);
  }
  connect(columnsMenu, &QMenu::aboutToShow, this, [this] {
    ImportOptions options;
    QString problem;
    importOptions(options, problem);
    const QString chosen = QString::fromUtf8(ColumnPolicyName(options.columns));
    for (QAction* a : ColumnPolicyGroup->actions()) a->setChecked(a->data().toString() == chosen);
  });
  connect(ColumnPolicyGroup, &QActionGroup::triggered, this, [this](QAction* a) {
    std::string error;
    if (!SaveColumnPolicySetting(a->data().toString().toStdString(), &error))
      ShowMessageBox({QMessageBox::Warning, caption(),
                      tr("The column policy could not be saved."),
                      QString::fromStdString(error)});
  });
  ColumnsAction->setMenu(columnsMenu);
  Button2->addAction(ColumnsAction);
  Button2->setContextMenuPolicy(Qt::ActionsContextMenu);
  // The tooltip is written when it is about to show, so that it names where the next import
  // goes even after the settings file changed.
  Button2->installEventFilter(this);
  Button2->setToolTip(importTarget());
  connect(Button1, &QPushButton::clicked, this,
          [this] { runHandler([this] { Button1Click(Button1); }); });
  connect(Button2, &QPushButton::clicked, this,
          [this] { runHandler([this] { Button2Click(Button2); }); });

  // Centred on the screen. The frame is not known before the window is shown, so this
  // centres the client area.
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  FWorkThread = new QThread(this);
  FWorker = new QObject;
  FWorker->moveToThread(FWorkThread);
  FWorkThread->start();
  FormCreate(this);
}

void TFrmXMLToDB::placeControls(double scale) {
  const auto px = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
  // The buttons are 67 pixels wide where their captions fit, as under Chinese; a longer
  // caption (English) widens both, and the tree gives up the room.
  int buttonWidth = px(67);
  for (QPushButton* b : {Button1, Button2}) {
    b->resize(buttonWidth, px(25));
    QStyleOptionButton option;
    option.initFrom(b);
    option.features |= QStyleOptionButton::AutoDefaultButton;
    const int margins =
        b->width() - b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b).width();
    buttonWidth = std::max(buttonWidth, b->fontMetrics().horizontalAdvance(b->text()) + margins +
                                            px(4));
  }
  const QSize client(px(448), px(437));
  setFixedSize(client);
  const int buttonLeft = client.width() - px(12) - buttonWidth;
  TreeView1->setGeometry(0, 0, buttonLeft - px(8), client.height());
  Button1->setGeometry(buttonLeft, px(7), buttonWidth, px(23));
  Button2->setGeometry(buttonLeft, px(39), buttonWidth, px(25));
}

void TFrmXMLToDB::setConnectionString(const std::string& connectionString) {
  FConnectionFixed = true;
  connectTo(connectionString, PasswordFromEnvironment(), /*fresh=*/true);
  Button2->setToolTip(importTarget(FConnectionParsed));
}

void TFrmXMLToDB::connectTo(const std::string& connectionString,
                            const std::optional<std::string>& password, bool fresh) {
  if (!fresh && Qry_My && connectionString == FConnectionString && password == FConnectionPassword)
    return;  // stays connected
  FConnectionString = connectionString;
  FConnectionPassword = password;
  // The one parse of the setting for this connection.
  FConnectionParsed = ParseConnectionString(connectionString, password, FreeTdsDriver());
  // Made and dropped on the work thread, where its connection is used.
  onWorkThread([&] {
    Qry_My.reset();
    Qry_My = MakeDatabase(FConnectionParsed);
  });
}

void TFrmXMLToDB::onWorkThread(const std::function<void()>& f) {
  QMetaObject::invokeMethod(FWorker, f, Qt::BlockingQueuedConnection);
}

namespace {
// While the work thread changes the tree, the view must not read it: the view is covered by
// a picture of itself and paints nothing until the work has ended.
class TreeFreeze {
 public:
  explicit TreeFreeze(QTreeView* view) : view_(view) {
    picture_ = new QLabel(view->parentWidget());
    picture_->setPixmap(view->grab());
    picture_->setGeometry(view->geometry());
    picture_->show();
    picture_->raise();
    view_->setUpdatesEnabled(false);
  }
  ~TreeFreeze() {
    view_->setUpdatesEnabled(true);
    delete picture_;
  }
  TreeFreeze(const TreeFreeze&) = delete;
  TreeFreeze& operator=(const TreeFreeze&) = delete;

 private:
  QTreeView* view_;
  QLabel* picture_;
};
}  // namespace

void TFrmXMLToDB::runWork(TaskProgress& progress, const std::function<void()>& work) {
  TreeFreeze freeze(TreeView1);
  FBusy = true;
  FTask = &progress;
  struct Done {
    TFrmXMLToDB* w;
    ~Done() {
      w->FBusy = false;
      w->FTask = nullptr;
    }
  } done{this};
  progress.run(FWorker, work);
}

TFrmXMLToDB::~TFrmXMLToDB() {
  FormDestroy(this);
  onWorkThread([this] { Qry_My.reset(); });
  FWorkThread->quit();
  FWorkThread->wait();
  delete FWorker;
}

QIcon TFrmXMLToDB::AppIcon() {
  initWindowResources();
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/osmerin/icons/osmerin-%1.png").arg(size), QSize(size, size));
  return icon;
}

QCursor TFrmXMLToDB::SqlWaitCursor() {
  initWindowResources();
  return QCursor(QPixmap(QStringLiteral(":/osmerin/sqlwait.png")), 0, 0);
}

QString TFrmXMLToDB::loadedNames() const {
  // The names without their folders; the first three, then how many more.
  constexpr std::size_t kNamed = 3;
  QStringList names;
  for (std::size_t i = 0; i < FLoadedFiles.size() && i < kNamed; ++i)
    names << QFileInfo(QFile::decodeName(FLoadedFiles[i].c_str())).fileName();
  QString list = names.join(tr(", "));
  if (FLoadedFiles.size() > kNamed)
    list = tr("%1 and %n more", nullptr, static_cast<int>(FLoadedFiles.size() - kNamed)).arg(list);
  return list;
}

void TFrmXMLToDB::showTitle() {
  if (FLoadedFiles.empty()) {
    setWindowTitle(tr("XML to Database"));
    return;
  }
  // The modes the tree's loads used follow the files' names.
  QStringList modes;
  if (FLoadedModes.attributes) modes << tr("attributes");
  if (FLoadedModes.nested) modes << tr("nested records");
  if (FLoadedModes.keepSlashes) modes << tr("texts with \"//\"");
  setWindowTitle(modes.isEmpty() ? tr("%1 - XML to Database").arg(loadedNames())
                                 : tr("%1 (%2) - XML to Database")
                                       .arg(loadedNames(), modes.join(tr(", "))));
}

void TFrmXMLToDB::ClearTree() {
  TreeView1->selectionModel()->clearSelection();
  FTreeModel->clear();
  FLoadedFiles.clear();
  FLoadedModes = {};
  showTitle();
}

void TFrmXMLToDB::FormCreate(QObject*) {
  FTableList = std::make_unique<TableList>();
  FColumnList = std::make_unique<ColumnList>();
  FValueList = std::make_unique<ValueList>();
}

void TFrmXMLToDB::FormDestroy(QObject*) {
  FTableList.reset();
  FColumnList.reset();
  FValueList.reset();
}

void TFrmXMLToDB::Button1Click(QObject*) { LoadXMLToTree(); }

void TFrmXMLToDB::Button2Click(QObject*) {
  QApplication::setOverrideCursor(SqlWaitCursor());
  // The normal pointer returns also when the import ends by an error it did not catch.
  struct RestorePointer {
    ~RestorePointer() { QApplication::restoreOverrideCursor(); }
  } restore;
  ImportTreeToDB();
}

void TFrmXMLToDB::runHandler(const std::function<void()>& handler) {
  // An error that a handler leaves must not cross Qt's event loop: tell the user, as the
  // application, and go on.
  try {
    handler();
  } catch (const std::exception& e) {
    ShowMessageBox({QMessageBox::Critical,
                    QApplication::applicationName(),
                    QString::fromStdString(ExceptionText(e)),
                    {}});
  }
}

void TFrmXMLToDB::LoadXMLToTree() {
  // A cancelled dialog keeps the path chosen before, so that the load repeats it.
  if (std::optional<std::string> chosen = OpenDialog1()) FXMLFileName = std::move(*chosen);
  if (FXMLFileName.empty()) {
    ShowMessageBox({QMessageBox::Critical, caption(), tr("Choose an XML file to import first!"), {}});
    return;
  }
  // The nodes go under the selected node, also while the tree does not show its selection.
  const QModelIndexList selected = TreeView1->selectionModel()->selectedIndexes();
  LoadXMLFile(FXMLFileName,
              FTreeModel->nodeOf(selected.isEmpty() ? QModelIndex() : selected.first()));
}

void TFrmXMLToDB::LoadXMLFile(const std::string& path, NodeId parent) {
  FXMLFileName = path;
  XMLDocument1.FileName = path;

  LoadResult result;
  // Read at each load: a key changed while the window is open counts from the next load.
  const LoadModes modes = currentLoadModes();
  {
    std::atomic<std::uint64_t> records{0};  // outlives the dialog that shows it
    TaskProgress progress(
        this, tr("Loading %1…").arg(QFileInfo(QFile::decodeName(path.c_str())).fileName()),
        FProgressDelay);
    progress.setTitle(tr("XML to Database"));
    progress.setDetail([&records](std::uint64_t done, std::uint64_t total) {
      const QLocale locale;
      const QString read =
          total == 0 ? locale.formattedDataSize(static_cast<qint64>(done))
                     : tr("%1 of %2").arg(locale.formattedDataSize(static_cast<qint64>(done)),
                                          locale.formattedDataSize(static_cast<qint64>(total)));
      return tr("%Ln record(s) read (%1)", nullptr, static_cast<int>(std::min<std::uint64_t>(
                                                       records.load(), INT_MAX)))
          .arg(read);
    });
    LoadOptions options;
    static_cast<LoadModes&>(options) = modes;
    options.progress = progress.callback();
    options.records = &records;
    options.cancel = progress.cancelFlag();
    runWork(progress, [&] { result = XMLDocument1.Parse(FTreeModel->tree(), parent, options); });
  }
  // A cancelled load has left the tree as it was: nothing to tell.
  if (result.cancelled) return;
  if (!result.ok) {
    // A file that is not there, or that memory could not hold, is not faulty: the heading says
    // which it is.
    const LoadError& e = result.error;
    QString detail = QString::fromStdString(LoadErrorText(e));
    // Where the parser stopped, in a sentence of ours, then the parser's own words.
    if (const std::string parserWords = ParserWords(e.reason); !parserWords.empty())
      detail = (e.column > 0 ? tr("%1 is not well-formed XML: the XML parser stopped at line %2, "
                                  "column %3. It says:")
                                   .arg(QString::fromStdString(LoadErrorPlace(e)))
                                   .arg(e.line)
                                   .arg(e.column)
                             : tr("%1 is not well-formed XML: the XML parser stopped at line %2. "
                                  "It says:")
                                   .arg(QString::fromStdString(LoadErrorPlace(e)))
                                   .arg(e.line)) +
               QLatin1Char('\n') + QString::fromStdString(parserWords);
    ShowMessageBox({QMessageBox::Critical, caption(),
                    e.kind == LoadError::Kind::Open ? tr("The XML file cannot be opened!")
                    : e.kind == LoadError::Kind::Memory
                        ? tr("Not enough memory to load the XML file!")
                        : tr("The XML file is faulty!"),
                    detail});
    return;
  }
  FTreeModel->commitLoad(result.pending);
  // A file loaded again is named once.
  if (std::find(FLoadedFiles.begin(), FLoadedFiles.end(), path) == FLoadedFiles.end())
    FLoadedFiles.push_back(path);
  FLoadedModes.attributes |= modes.attributes;
  FLoadedModes.nested |= modes.nested;
  FLoadedModes.keepSlashes |= modes.keepSlashes;
  showTitle();
}

void TFrmXMLToDB::QueueXMLFiles(std::vector<std::string> paths, NodeId parent) {
  if (paths.empty()) return;
  // Run from the event loop: a drop must finish before its loads show dialogs, and files
  // named at start load into a window that is already on screen.
  QMetaObject::invokeMethod(
      this,
      [this, paths = std::move(paths), parent]() mutable {
        // Not in the middle of other work: try again when it may have ended.
        if (FBusy) {
          QTimer::singleShot(100, this, [this, paths = std::move(paths), parent]() mutable {
            QueueXMLFiles(std::move(paths), parent);
          });
          return;
        }
        for (const std::string& path : paths)
          runHandler([this, &path, parent] { LoadXMLFile(path, parent); });
      },
      Qt::QueuedConnection);
}

namespace {
// Dialogs that come up in the middle of the import show the normal pointer, not the
// SQL-wait pointer of the import.
struct NormalPointer {
  NormalPointer() { QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor)); }
  ~NormalPointer() { QApplication::restoreOverrideCursor(); }
  NormalPointer(const NormalPointer&) = delete;
  NormalPointer& operator=(const NormalPointer&) = delete;
};

// How long the window waits for the keyring: an unlock prompt waits for the user.
constexpr std::chrono::seconds kKeyringWait{120};
}  // namespace

namespace {
// Whether the tree holds a table node; the walk ends at the first.
bool holdsTable(const NodeTree& tree) {
  for (NodeId n = tree.nextPreOrder(NodeTree::root()); n != kNoNode; n = tree.nextPreOrder(n))
    if (tree.role(n) == Role::Table) return true;
  return false;
}

// The table loop's steps shown by `progress`: its bar moves by the values (whose number is
// known before the import begins), and `rows`, for its text, holds the rows done.
ImportProgress stepsOn(TaskProgress& progress, std::atomic<std::uint64_t>* rows) {
  return [&progress, rows](const ImportStep& step) {
    if (rows) rows->store(step.rows);
    progress.step(step.values, step.totalValues);
  };
}
}  // namespace

void TFrmXMLToDB::ImportTreeToDB() {
  // Nothing to import: said before a connection dialog or the keyring is asked anything.
  if (FTreeModel->tree().empty() || !holdsTable(FTreeModel->tree())) {
    NormalPointer pointer;
    ShowMessageBox({QMessageBox::Information, caption(),
                    FTreeModel->tree().empty()
                        ? tr("Nothing is loaded yet: load an XML file with “%1” first, then "
                             "import it.")
                              .arg(Button1->text())
                        : tr("The tree holds no table node, so there is nothing to import: load "
                             "an XML file whose records hold elements with text."),
                    {}});
    return;
  }
  // The import options, before anything is asked or sent.
  ImportOptions options;
  if (QString problem; !importOptions(options, problem)) {
    NormalPointer pointer;
    ShowMessageBox({QMessageBox::Warning, caption(), problem, {}});
    return;
  }
  // The tables the preview's user checked, when the import comes from it.
  if (FPreviewChoice) options.tables.only = *FPreviewChoice;
  ImportReport report;
  for (;;) {
    if (!FConnectionFixed) {
      // Read at each import, as Load/Attributes is at each load: a setting changed while the
      // window is open counts from the next import.
      ConnectionSetting setting = currentSetting();
      // The first import with nothing set anywhere: the user says where it goes first.
      if (setting.origin == ConnectionSetting::Origin::BuiltIn) {
        if (!ConnectionSettings()) return;
        setting = currentSetting();
      }
      warnIfExposed(setting);
      std::optional<std::string> password;
      if (!passwordFor(setting.value, password)) return;  // the user cancelled: nothing done
      connectTo(setting.value, password);
      Button2->setToolTip(importTarget(FConnectionParsed));
    }
    {
      std::atomic<std::uint64_t> rows{0};  // outlives the dialog that shows it
      TaskProgress progress(this, tr("Importing %1 into the database…").arg(loadedNames()),
                            FProgressDelay);
      progress.setTitle(tr("XML to Database"));
      progress.setDetail([&rows](std::uint64_t, std::uint64_t) {
        return tr("%Ln row(s) done", nullptr,
                  static_cast<int>(std::min<std::uint64_t>(rows.load(), INT_MAX)));
      });
      // Safe from this thread while the work thread waits in a statement.
      progress.setInterrupt([this] { Qry_My->interrupt(); });
      runWork(progress, [&] {
        report = ImportTree(FTreeModel->tree(), *FTableList, *FColumnList, *FValueList, *Qry_My,
                            stepsOn(progress, &rows), progress.cancelFlag(), options);
      });
    }
    // An import that could not connect changed nothing: the dialog shows why, with the
    // fields filled in; 确定 tries again with what the user mended, 取消 ends here.
    if (!report.connectionFailed || FConnectionFixed) break;
    if (!ConnectionSettings(&report)) return;
  }
  // However it went, the user learns what was written and what was refused.
  // Values the tree's shape keeps from every row call for a look; what the load's rules
  // leave out (texts holding "//", CDATA sections' texts, archive members) is only told.
  // A cancel the user chose is no error, unless something else also went wrong.
  const bool onlyCancelled =
      report.stop() == ImportReport::Stop::Cancelled && report.statementsFailed == 0 &&
      report.codePage.values == 0 && report.tablesRefusedCount == 0;
  const QMessageBox::Icon icon =
      onlyCancelled ? QMessageBox::Information
      : !report.ok() ? QMessageBox::Critical
      : report.valuesWithoutTable > 0 || report.leftOut.passedOver.count > 0
          ? QMessageBox::Warning
          : QMessageBox::Information;
  // The summary names where the rows went: the SQLite file by its full path, a server as the
  // setting names it (its password masked); the box wraps its lists between their entries.
  SummaryTarget target;
  if (const ParsedConnection& parsed = FConnectionParsed; parsed.ok) {
    target.description = parsed.target.description;
    const DatabaseEntry& d = DatabaseOf(parsed.target.kind);
    if (!d.login) target.sqliteFile = parsed.target.sqliteFile;
    target.quotedNames = d.foldsNames;
  }
  target.wrapBetweenEntries = true;
  const ImportSummaryParts summary = FormatImportSummaryParts(report, true, {}, target);
  ShowMessageBox({icon, caption(), QString::fromStdString(summary.text), {},
                  QString::fromStdString(summary.statements)});
}

void TFrmXMLToDB::PreviewImport() {
  if (FTreeModel->tree().empty() || !holdsTable(FTreeModel->tree())) {
    ImportTreeToDB();  // says why there is nothing to import, as the import does
    return;
  }
  ImportOptions options;
  if (QString problem; !importOptions(options, problem)) {
    NormalPointer pointer;
    ShowMessageBox({QMessageBox::Warning, caption(), problem, {}});
    return;
  }
  // The types are those the database of the setting would get; nothing is connected to.
  const ParsedConnection parsed = ParseConnectionString(currentSetting().value);
  std::ostringstream nowhere;
  const std::unique_ptr<StatementSink> like =
      MakeScript(parsed.ok ? parsed.target.kind : DefaultDatabase().kind, nowhere,
                 parsed.ok && parsed.target.unicodeColumns);
  PlanTarget plan(*like);
  {
    TaskProgress progress(this, tr("Preparing the preview of %1…").arg(loadedNames()),
                          FProgressDelay);
    progress.setTitle(tr("XML to Database"));
    runWork(progress, [&] {
      ImportTree(FTreeModel->tree(), *FTableList, *FColumnList, *FValueList, plan,
                 stepsOn(progress, nullptr), progress.cancelFlag(), options);
    });
  }
  TPreviewDialog dialog(plan.tables(), this);
  if (!ExecPreviewDialog(dialog)) return;
  FPreviewChoice = dialog.chosen();
  struct Forget {
    std::optional<std::vector<std::string>>& choice;
    ~Forget() { choice.reset(); }
  } forget{FPreviewChoice};
  ImportTreeToDB();
}

ConnectionSetting TFrmXMLToDB::currentSetting() const {
  using Origin = ConnectionSetting::Origin;
  if (FConnectionFixed)
    return {FConnectionString, tr("the window").toStdString(), Origin::CommandLine};
  if (FDialogSetting)
    return {*FDialogSetting, tr("the connection dialog").toStdString(), Origin::CommandLine};
  return ResolveConnectionString();
}

QString TFrmXMLToDB::importTarget() const {
  return importTarget(ParseConnectionString(currentSetting().value));
}

QString TFrmXMLToDB::importTarget(const ParsedConnection& parsed) {
  if (!parsed.ok)
    return tr("The connection setting cannot be read: %1")
        .arg(QString::fromStdString(parsed.error));
  return tr("Imports into %1").arg(QString::fromStdString(parsed.target.description));
}

bool TFrmXMLToDB::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Button2 && event->type() == QEvent::ToolTip) Button2->setToolTip(importTarget());
  return QWidget::eventFilter(watched, event);
}

std::string TFrmXMLToDB::knownPassword(const ConnectionForm& form) const {
  if (const std::optional<std::string> env = PasswordFromEnvironment()) return *env;
  const std::string key = form.passwordKey();
  if (key.empty()) return {};
  if (const auto it = FSessionPasswords.find(key); it != FSessionPasswords.end())
    return it->second;
  if (RememberPasswordSetting())
    if (const KeyringAnswer a = ReadKeyringPassword(key, /*mayAsk=*/true, kKeyringWait); a.ok())
      return a.password;
  return {};
}

bool TFrmXMLToDB::passwordFor(const std::string& setting, std::optional<std::string>& password) {
  PasswordQuestion question;
  question.interactive = true;
  question.keyringWait = kKeyringWait;
  question.session = [this](const std::string& key) -> std::optional<std::string> {
    if (const auto it = FSessionPasswords.find(key); it != FSessionPasswords.end())
      return it->second;
    return std::nullopt;
  };
  PasswordAnswer answer = FindPassword(setting, question);
  password = answer.password;
  if (answer.source == PasswordAnswer::Source::Keyring)
    FSessionPasswords[answer.key] = *answer.password;
  if (answer.source != PasswordAnswer::Source::Ask) return true;
  std::optional<std::string> asked;
  {
    NormalPointer pointer;
    const ParsedConnection parsed = ParseConnectionString(setting);
    asked = AskPassword(QString::fromStdString(parsed.target.description));
  }
  if (!asked) return false;
  password = FSessionPasswords[answer.key] = *asked;
  return true;
}

void TFrmXMLToDB::warnIfExposed(const ConnectionSetting& setting) {
  if (FExposureWarned) return;
  const std::string file = ExposedSettingsFile(setting);
  if (file.empty()) return;
  FExposureWarned = true;
  const QString path = QString::fromStdString(file);
  NormalPointer pointer;
  ShowMessageBox({QMessageBox::Warning, caption(),
                  tr("The settings file %1 holds a database password, and other users can "
                     "read it.")
                      .arg(path),
                  tr("Make it private with: chmod 600 %1\nOr press OK in the Connection "
                     "Settings dialog: the password then leaves the file.")
                      .arg(path)});
}

bool TFrmXMLToDB::ConnectionSettings(const ImportReport* failed) {
  const ConnectionSetting setting = currentSetting();
  NormalPointer pointer;
  TConnectionDialog dialog(this);
  ConnectionForm form;
  bool named = false;
  const bool readable = form.read(setting.value, nullptr, &named);
  const std::string password = !readable || named ? form.fields().password : knownPassword(form);
  dialog.setSetting(setting.value, password, RememberPasswordSetting());
  if (const std::string said = failed ? ConnectionErrorText(*failed) : std::string();
      !said.empty())
    dialog.showFailure(said, failed->connectFailure, failed->driverPackage);
  if (!ExecConnectionDialog(dialog)) return false;

  const std::string chosen = dialog.setting();
  const bool remember = dialog.rememberPassword();
  const bool remembered = RememberPasswordSetting();
  std::string error;
  const bool saved = SaveConnectionSetting(chosen, remember, &error);
  FConnectionFixed = false;
  FDialogSetting.reset();
  // The user's choice holds for this session also where the file cannot carry it, or where
  // OSMERIN_CONNECTION would stand above it.
  if (!saved || ResolveConnectionString().value != chosen) FDialogSetting = chosen;
  if (!saved)
    ShowMessageBox({QMessageBox::Warning, caption(),
                    tr("The connection setting could not be saved; it holds until the window "
                       "is closed."),
                    QString::fromStdString(error)});
  if (const std::string key = dialog.form().passwordKey(); !key.empty()) {
    FSessionPasswords[key] = dialog.password();
    if (remember) {
      const KeyringAnswer a = WriteKeyringPassword(key, dialog.password(), kKeyringWait);
      if (!a.ok())
        ShowMessageBox({QMessageBox::Warning, caption(),
                        tr("The password could not be kept in the system keyring. It is kept "
                           "until the window is closed, and asked for again after that."),
                        QString::fromStdString(a.error)});
    } else if (remembered) {
      // No longer to be remembered: the password kept earlier goes.
      DeleteKeyringPassword(key, std::chrono::seconds(10));
    }
  }
  Button2->setToolTip(importTarget());
  return true;
}

bool TFrmXMLToDB::importOptions(ImportOptions& options, QString& problem) const {
  options = ImportOptions{};
  static_cast<LoadModes&>(options) = currentLoadModes();
  // An unknown word in the settings file leaves the default columns.
  ParseColumnPolicy(ColumnPolicySetting(), options.columns);
  std::string mode = FDialogImport ? ImportModeName(FDialogImport->first)
                                   : ImportModeSetting().value_or("replace");
  const std::string key = FDialogImport ? FDialogImport->second : ImportKeySetting().value_or("");
  const std::optional<ImportMode> m = ImportModeByName(mode);
  // A mode misnamed imports nothing: replacing instead would drop the tables meant to stay.
  if (!m) {
    problem = tr("The settings file %1 names the import mode \"%2\" (key %3), which is none of "
                 "replace, append, truncate or upsert; nothing was imported. Choose the mode "
                 "in Import Options… on 导入到DB's context menu.")
                  .arg(QString::fromStdString(SettingsFilePath()), QString::fromStdString(mode),
                       QString::fromUtf8(kImportModeSettingKey));
    return false;
  }
  options.mode = *m;
  std::string wrong;
  if (!key.empty() && !ReadUpsertKey(key, options.keys, wrong) && *m == ImportMode::Upsert) {
    problem = tr("The upsert's key \"%1\" names no column; nothing was imported. Mend it in "
                 "Import Options… on 导入到DB's context menu.")
                  .arg(QString::fromStdString(key));
    return false;
  }
  if (*m == ImportMode::Upsert && options.keys.empty()) {
    problem = tr("The upsert needs the columns that name a row; nothing was imported. Name them "
                 "in Import Options… on 导入到DB's context menu.");
    return false;
  }
  return true;
}

bool TFrmXMLToDB::ImportOptionsSettings() {
  TImportOptionsDialog dialog(this);
  const std::optional<ImportMode> mode =
      FDialogImport ? FDialogImport->first
                    : ImportModeByName(ImportModeSetting().value_or("replace"));
  dialog.setMode(mode.value_or(ImportMode::Replace),
                 FDialogImport ? FDialogImport->second : ImportKeySetting().value_or(""));
  if (!ExecImportOptionsDialog(dialog)) return false;
  std::string error;
  FDialogImport.reset();
  if (!SaveImportModeSettings(ImportModeName(dialog.mode()), dialog.key(), &error)) {
    FDialogImport = std::make_pair(dialog.mode(), dialog.key());
    ShowMessageBox({QMessageBox::Warning, caption(),
                    tr("The import options could not be saved; they hold until the window is "
                       "closed."),
                    QString::fromStdString(error)});
  }
  return true;
}

bool TFrmXMLToDB::runImportOptionsDialog(TImportOptionsDialog& dialog) {
  return dialog.exec() == QDialog::Accepted;
}

LoadModes TFrmXMLToDB::currentLoadModes() const {
  if (FDialogModes) return *FDialogModes;
  return {AttributesModeSetting(), NestedModeSetting(), KeepSlashesSetting()};
}

bool TFrmXMLToDB::LoadOptionsSettings() {
  TLoadOptionsDialog dialog(this);
  dialog.setModes(currentLoadModes());
  if (!ExecLoadOptionsDialog(dialog)) return false;
  const LoadModes chosen = dialog.modes();
  std::string error;
  FDialogModes.reset();
  if (!SaveLoadModeSettings(chosen.attributes, chosen.nested, chosen.keepSlashes, &error)) {
    FDialogModes = chosen;
    ShowMessageBox({QMessageBox::Warning, caption(),
                    tr("The load options could not be saved; they hold until the window is "
                       "closed."),
                    QString::fromStdString(error)});
  }
  return true;
}

bool TFrmXMLToDB::runLoadOptionsDialog(TLoadOptionsDialog& dialog) {
  return dialog.exec() == QDialog::Accepted;
}

bool TFrmXMLToDB::runConnectionDialog(TConnectionDialog& dialog) {
  return dialog.exec() == QDialog::Accepted;
}

std::optional<std::string> TFrmXMLToDB::runPasswordPrompt(const QString& where) {
  bool ok = false;
  const QString password = QInputDialog::getText(this, tr("Password"), tr("Password for %1:").arg(where),
                                                 QLineEdit::Password, QString(), &ok);
  if (!ok) return std::nullopt;
  return password.toStdString();
}

QStringList TFrmXMLToDB::OpenDialogFilters() {
  return {tr("XML files, also compressed or archived (%1)")
              .arg(QStringLiteral("*.XML *.xml *.gz *.GZ *.xz *.XZ *.bz2 *.BZ2 *.zst *.ZST "
                                  "*.zip *.ZIP *.tar *.TAR *.tgz *.TGZ")),
          tr("All files (%1)").arg(QStringLiteral("*"))};
}

std::optional<std::string> TFrmXMLToDB::runOpenDialog() {
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // Neither the file nor its folder has to exist: a wrong name is reported by the load.
  dialog.setFileMode(QFileDialog::AnyFile);
  // File names are case-sensitive here, so the filter lists both spellings. Compressed and
  // archived files load too (their first bytes say so): the usual names are listed, and
  // the second filter shows every file.
  dialog.setNameFilters(OpenDialogFilters());
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
}

std::unique_ptr<QMessageBox> TFrmXMLToDB::MakeMessageBox(const TMessage& message,
                                                        QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(message.icon, message.caption, message.text,
                                           QMessageBox::Ok, parent);
  if (!message.details.isEmpty()) box->setDetailedText(message.details);
  if (!message.detail.isEmpty()) {
    box->setInformativeText(message.detail);
    // A cause (the parser's words, a server's) is read in lines of some sixty characters,
    // not in the narrow column a message box gives by itself.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
      const int width = box->fontMetrics().averageCharWidth() * 64;
      grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                    grid->rowCount(), 0, 1, grid->columnCount());
    }
  }
  return box;
}

void TFrmXMLToDB::runMessageBox(const TMessage& message) { MakeMessageBox(message, this)->exec(); }

}  // namespace osmerin
