// The main window: the tree of the loaded XML on the left, the load and import buttons on
// the right. Its handlers only forward to LoadXMLToTree and ImportTreeToDB.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QList>
#include <QActionGroup>
#include <QMessageBox>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database.h"
#include "importoptions.h"
#include "importoptionsdialog.h"
#include "loadoptionsdialog.h"
#include "nodetreemodel.h"
#include "settings.h"
#include "tableloop.h"
#include "workinglists.h"
#include "xmlloader.h"

class QAction;
class QPushButton;
class QThread;
class QTreeView;

namespace osmerin {

class ConnectionForm;
class TConnectionDialog;

// Stands for the XML document: it knows which file to read, and reads it afresh on every
// load, so that no parsed document is held between loads.
class TXMLDocument {
 public:
  std::string FileName;

  // Parses FileName and stages its nodes in `tree` for a load under `parent`.
  LoadResult Parse(NodeTree& tree, NodeId parent, const LoadOptions& options = {}) const;
};

// A message of the window: what its message box shows.
struct TMessage {
  QMessageBox::Icon icon = QMessageBox::Critical;
  QString caption;
  QString text;
  QString detail;  // the cause, when there is one to tell
  QString details = QString();  // behind the details button: the statements refused
};

class TFrmXMLToDB : public QWidget {
  Q_OBJECT

 public:
  explicit TFrmXMLToDB(QWidget* parent = nullptr);
  ~TFrmXMLToDB() override;

  // The file dialog's filters: XML files (compressed and archived ones too), every file.
  static QStringList OpenDialogFilters();
  // The message box `message` asks for, as the window shows it.
  static std::unique_ptr<QMessageBox> MakeMessageBox(const TMessage& message, QWidget* parent);

  // Components, in the order of the fixed layout.
  TXMLDocument XMLDocument1;
  QPushButton* Button1;
  QTreeView* TreeView1;
  QList<QPixmap> ImageList1;  // the pictures of the four roles, by role value
  QPushButton* Button2;
  // Runs every statement of the import; connects at the first one and stays connected
  // while the setting stays the same. Made at the first import from the connection setting
  // (see settings.h), which each import reads afresh: a changed setting makes a new one.
  std::unique_ptr<Database> Qry_My;
  // The file-open dialog: the chosen path, or nothing when the user cancels.
  std::function<std::optional<std::string>()> OpenDialog1;
  // Shows a modal message box and returns when the user has pressed OK.
  std::function<void(const TMessage&)> ShowMessageBox;
  // Shows the connection dialog modally; true when the user pressed 确定.
  std::function<bool(TConnectionDialog&)> ExecConnectionDialog;
  // Shows the load options dialog modally; true when the user pressed 确定.
  std::function<bool(TLoadOptionsDialog&)> ExecLoadOptionsDialog;
  std::function<bool(TImportOptionsDialog&)> ExecImportOptionsDialog;
  // Shows the preview modally; true when the user pressed to import the tables checked.
  std::function<bool(class TPreviewDialog&)> ExecPreviewDialog;
  // Asks for the password of the login `where` names; nothing when the user cancels.
  std::function<std::optional<std::string>(const QString& where)> AskPassword;
  // 连接设置…: on 导入到DB's context menu, and on a keyboard shortcut of the window.
  QAction* ConnectionSettingsAction;
  // 载入选项…: on 载入XML's context menu.
  QAction* LoadOptionsAction;
  QAction* ImportOptionsAction;  // on 导入到DB's context menu
  // 预览导入…: on 导入到DB's context menu; the tables the import would make, to choose from.
  QAction* PreviewAction;
  // The column policy, on 导入到DB's context menu: fixed, fit, typed, as the settings file's
  // Import/Columns keeps it.
  QAction* ColumnsAction;
  QActionGroup* ColumnPolicyGroup;
  // 清空: on the tree's context menu; empties the tree.
  QAction* ClearAction;

  // Full path of the XML file chosen last; empty until a choice is confirmed.
  const std::string& XMLFileName() const { return FXMLFileName; }
  void setXMLFileName(const std::string& name) { FXMLFileName = name; }

  // Points Qry_My at another database for every import from now on, in place of the
  // connection setting (drops any open connection).
  void setConnectionString(const std::string& connectionString);
  // Opens the connection dialog on the setting the next import would use, showing
  // `failure` (why an import could not connect) when given. 确定 saves the setting (never its
  // password) and keeps the password: in the system keyring when the user asks to remember
  // it, else for this session. True when the user pressed 确定.
  bool ConnectionSettings(const ImportReport* failed = nullptr);
  // Opens the load options dialog on the modes the next load would use; 确定 saves them to
  // the settings file (or, when it cannot be written, keeps them for this session). True when
  // the user pressed 确定.
  bool LoadOptionsSettings();
  // The modes the next load uses: the settings file's keys, read afresh, unless the dialog's
  // choice could not be saved there.
  LoadModes currentLoadModes() const;
  // The options of the next import, in one value: its load modes, and what the import is
  // asked beyond them.
  // The options of the next import; false, with what is wrong, when the settings file's
  // Import/Mode or Import/Key cannot be read (nothing is imported then).
  bool importOptions(ImportOptions& options, QString& problem) const;
  bool ImportOptionsSettings();
  // The preview: the import run into a target that writes nothing, shown table by table;
  // the tables the user checks are then imported.
  void PreviewImport();
  bool runImportOptionsDialog(TImportOptionsDialog& dialog);
  // Where the next import goes, as 导入到DB's tooltip says it (never the password): from the
  // setting as it stands now, or from one parsed already.
  QString importTarget() const;
  static QString importTarget(const ParsedConnection& parsed);
  // True while a load or an import runs (on the work thread, the window waiting for it).
  bool busy() const { return FBusy; }
  // The progress of the work under way, while busy(): its dialog and its 取消.
  class TaskProgress* currentTask() const {
    return FTask;
  }
  // What the last import harvested, for inspection.
  const TableList& tableList() const { return *FTableList; }
  const ColumnList& columnList() const { return *FColumnList; }
  const ValueList& valueList() const { return *FValueList; }

  // The model behind TreeView1, which owns the node tree.
  NodeTreeModel* treeModel() const { return FTreeModel; }
  // How long a load runs before its progress dialog appears.
  void setProgressDelay(std::chrono::milliseconds delay) { FProgressDelay = delay; }
  // The pointer shown while the import talks to the database: an hourglass over "SQL".
  static QCursor SqlWaitCursor();
  // The application's icon, drawn for each size from 16 to 256 pixels.
  static QIcon AppIcon();

  // Loads the XML file `path` under `parent` (NodeTree::root(): at the top level) as the load
  // button does once a file is chosen; the path becomes the file chosen last.
  void LoadXMLFile(const std::string& path, NodeId parent);
  // Loads `paths` one after the other under `parent` once the event loop runs: the files
  // named at start and the files dropped on the tree.
  void QueueXMLFiles(std::vector<std::string> paths, NodeId parent);

  // Empties the tree, as 清空 does; the window's title names no file any more.
  void ClearTree();
  // The files whose nodes the tree holds, in the order they first loaded, each once.
  const std::vector<std::string>& loadedFiles() const { return FLoadedFiles; }

  void Button1Click(QObject* Sender);
  void FormCreate(QObject* Sender);
  void FormDestroy(QObject* Sender);
  void Button2Click(QObject* Sender);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void LoadXMLToTree();
  void ImportTreeToDB();

  void runHandler(const std::function<void()>& handler);
  std::optional<std::string> runOpenDialog();
  void runMessageBox(const TMessage& message);

  // Puts the controls at their places for a screen of `scale` times 96 pixels per inch.
  void placeControls(double scale);
  // The title: the program's, after the names of the files loaded.
  void showTitle();
  // The names of the files loaded, as the title and the progress dialog say them.
  QString loadedNames() const;
  std::vector<std::string> FLoadedFiles;
  // Every mode that some load of the tree used, for the title.
  LoadModes FLoadedModes;
  // The dialog's choice, when the settings file could not take it.
  std::optional<LoadModes> FDialogModes;
  // The tables the preview's user checked, for the import it starts.
  std::optional<std::vector<std::string>> FPreviewChoice;
  // The import options chosen in the dialog when the settings file could not keep them.
  std::optional<std::pair<ImportMode, std::string>> FDialogImport;
  bool runLoadOptionsDialog(TLoadOptionsDialog& dialog);

  NodeTreeModel* FTreeModel;
  std::chrono::milliseconds FProgressDelay;
  std::string FXMLFileName;
  // The setting Qry_My was made from, with the password it was given, and whether
  // setConnectionString fixed it.
  std::string FConnectionString;
  std::optional<std::string> FConnectionPassword;
  // The same setting parsed, once as Qry_My was made: the tooltip and the summary of the
  // import read it from here.
  ParsedConnection FConnectionParsed;
  bool FConnectionFixed = false;
  // Makes Qry_My anew on the work thread, unless it already serves `connectionString` with
  // `password` and need not be `fresh`.
  void connectTo(const std::string& connectionString, const std::optional<std::string>& password,
                 bool fresh = false);
  // The setting the next import uses: the one setConnectionString fixed, the dialog's when
  // the settings file could not take it or the environment would override it, else the
  // setting as settings.h resolves it.
  ConnectionSetting currentSetting() const;
  std::optional<std::string> FDialogSetting;
  // Passwords asked for or given in the dialog, by login (ConnectionForm::passwordKey), kept
  // for the window's life only.
  std::map<std::string, std::string> FSessionPasswords;
  // The password for a setting that names none: the environment's, this session's, the
  // keyring's (when the user asked to remember it), else asked for. False when the user
  // cancels the question.
  bool passwordFor(const std::string& setting, std::optional<std::string>& password);
  // The password the dialog shows for a login when the setting names none.
  std::string knownPassword(const ConnectionForm& form) const;
  // Warns, once per session, of a settings file that holds a password others can read.
  void warnIfExposed(const ConnectionSetting& setting);
  bool FExposureWarned = false;
  bool runConnectionDialog(TConnectionDialog& dialog);
  std::optional<std::string> runPasswordPrompt(const QString& where);
  std::unique_ptr<TableList> FTableList;
  std::unique_ptr<ColumnList> FColumnList;
  std::unique_ptr<ValueList> FValueList;
  // Loads and imports run here, so that the window stays responsive; Qry_My lives here too,
  // since a Qt SQL connection serves only the thread that opened it.
  QThread* FWorkThread;
  QObject* FWorker;
  bool FBusy = false;
  class TaskProgress* FTask = nullptr;
  // Runs `work` on the work thread under a progress dialog, the tree shown as a picture.
  void runWork(TaskProgress& progress, const std::function<void()>& work);
  // Runs `f` on the work thread and waits for it.
  void onWorkThread(const std::function<void()>& f);
};

}  // namespace osmerin
