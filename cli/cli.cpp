#include "cli.h"

#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <memory>
#include <optional>
#include <sstream>

#include "connectionform.h"
#include "connectionstring.h"
#include "database.h"
#include "registry.h"
#include "columnpolicy.h"
#include "importoptions.h"
#include "nodetree.h"
#include "passwords.h"
#include "plantarget.h"
#include "platform.h"
#include "sentence.h"
#include "scripttarget.h"
#include "settings.h"
#include "splitreading.h"
#include "streamimport.h"
#include "tableloop.h"
#include "treeprint.h"
#include "words.h"
#include "xmlloader.h"

namespace osmerin {

namespace {

// SIGINT and SIGTERM (Ctrl-C or the console's closing on Windows) ask the load or import to
// stop after the current statement; the summary is printed and the exit code tells the signal
// (128 + its number). A second one ends the program at once.
std::atomic<bool> gCancel{false};
// While one lives, a stop request (Ctrl-C, SIGINT, SIGTERM) also interrupts the statement the
// target is waiting on, so that the import stops at once rather than after it. A thread of its
// own looks, since a signal handler may call nothing of a client library.
class InterruptOnStop {
 public:
  explicit InterruptOnStop(ImportTarget& target)
      : thread_([this, &target] {
          std::unique_lock lock(mutex_);
          while (!done_) {
            if (gCancel.load()) {
              target.interrupt();
              return;
            }
            wake_.wait_for(lock, std::chrono::milliseconds(50));
          }
        }) {}
  ~InterruptOnStop() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  InterruptOnStop(const InterruptOnStop&) = delete;
  InterruptOnStop& operator=(const InterruptOnStop&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

struct StopSignals : platform::StopRequests {
  StopSignals() : StopRequests(gCancel) {}
  static int exitCode() { return ExitCode(); }
};

struct Cli {
  Q_DECLARE_TR_FUNCTIONS(Cli)
};

// --help, a paragraph at a time.
std::string usage() {
  const QString paragraphs[] = {
      Cli::tr("Usage: osmerin-cli COMMAND [OPTIONS] FILE...\n"
              "\n"
              "Loads XML files into a role-marked tree (element 0, table 1, column 2, value 3)\n"
              "and turns it into tables ZP_<NAME>, one row per record.\n"),
      Cli::tr("Commands:\n"
              "  tree FILE...         load the files at the top level and print the tree in\n"
              "                       pre-order: two spaces per depth, the role digit, the label\n"
              "  tree --summary FILE...  print only the number of nodes of each role\n"
              "  sql FILE... [--connection STRING] [--dialect NAME]\n"
              "                       print the statements an import would send to SQL Server,\n"
              "                       each followed by a line GO (a script sqlcmd can run), or\n"
              "                       with --dialect postgresql, mariadb or sqlite those that\n"
              "                       database's import would run, each followed by a line \";\";\n"
              "                       connects to nothing, but follows the setting's key\n"
              "                       Unicode Columns=True (nvarchar columns, N'...' values)\n"
              "  import FILE... [--connection STRING] [--rejects FILE] [--report json]\n"
              "                       [--quiet] [--verbose]\n"
              "                       load the files and import them into the database; prints\n"
              "                       what was created, inserted and refused (as JSON with\n"
              "                       --report json), and lists the refused rows in a CSV file\n"
              "                       with --rejects\n"
              "  plan FILE... [--connection STRING] [--columns POLICY]\n"
              "                       print what import would make, changing nothing: per\n"
              "                       table its columns (type, longest value), its rows\n"
              "                       counted, its first rows, and the values no table takes\n"
              "  COMMAND --help       show the usage of one command\n"
              "  --help               show this text\n"
              "  --version            show the version\n"
              "\n"
              "-- ends the options: what follows it are FILEs, even when they begin with -.\n"),
      Cli::tr("Exit status: 0 when the work was done (for import, everything was imported); 1\n"
              "when nothing changed: a file did not load, the connection setting is not valid,\n"
              "the files hold no table, the import could not connect, or it stopped and nothing\n"
              "of it stays; 3 when import imported part: rows or tables were refused, or it\n"
              "stopped part way (the connection lost, the database unable to go on) with rows\n"
              "kept; 2 when the command line is wrong; 130 or 143 when stopped by SIGINT or\n"
              "SIGTERM (a statement waiting on the database, for a lock say, is interrupted).\n"),
      Cli::tr("A FILE is an XML file, one compressed with gzip, xz, bzip2 or zstd, or a zip or\n"
              "tar archive (compressed or not), whose members named *.xml load one after\n"
              "another in the archive's order; other members are skipped, and the import's\n"
              "summary names them. The first bytes tell which it is, not the name. A damaged\n"
              "archive or stream is refused with the reason, as a malformed file is. The FILE\n"
              "- reads standard input, compressed or not, once.\n"),
      Cli::tr("tree, sql and import take --attributes: attributes become fields. An element with\n"
              "attributes is a record (a table) with a column @NAME per attribute; an element\n"
              "that holds text and has attributes stays a field, and its attributes are columns\n"
              "ELEMENT@NAME of the record above it.\n"),
      Cli::tr("tree, sql and import take --nested (with or without --attributes): a record inside\n"
              "a record keeps its own table instead of becoming a column of the outer one. Every\n"
              "table gets a first column #ROW, the record's number (1, 2, 3... in the files'\n"
              "order, counted over the elements of its name), and a table whose records sit inside\n"
              "elements named like table P a column P#ROW holding that element's number, so that\n"
              "its rows join the rows of ZP_P on P#ROW = #ROW.\n"),
      Cli::tr("tree, sql and import take --keep-slashes: an element text that holds \"//\" (a web\n"
              "address, say) loads like any other text. Without it the load's rule leaves such a\n"
              "text out of the tree, so its field stays empty, and the import's summary counts\n"
              "them. Attribute values are never left out.\n"),
      Cli::tr("The connection setting, strongest first: --connection, the environment variable\n"
              "OSMERIN_CONNECTION, the key Qry_My/ConnectionString in the settings file\n"
              "~/.config/Osmerin/Osmerin.ini, the built-in default (SQL Server on localhost).\n"
              "OSMERIN_PASSWORD supplies a password the setting leaves out; without it, one the\n"
              "window remembered in the system keyring for the same server and user is used\n"
              "(never waiting for the keyring to ask anything). Passwords never appear in any\n"
              "output. The setting is KEY=VALUE;... (keys in any letter case, a\n"
              "value braced {...} or quoted \"...\" with \"\" for a quote) or a URL. Forms:\n"
              "  Provider=SQLOLEDB.1;Data Source=HOST;Initial Catalog=DB;User ID=USER;Password=P\n"
              "                       SQL Server, through unixODBC and FreeTDS; Provider may also\n"
              "                       be SQLNCLI... or MSOLEDBSQL..., or left out; Data Source is\n"
              "                       HOST, HOST,PORT (1433 by default), HOST\\INSTANCE, tcp:HOST,\n"
              "                       (local) or .\n"
              "  Provider=PostgreSQL;Data Source=HOST[,PORT];Initial Catalog=DB;User ID=USER;...\n"
              "                       PostgreSQL (also Provider=Postgres), port 5432 by default\n"
              "  Provider=MariaDB;Data Source=HOST[,PORT];Initial Catalog=DB;User ID=USER;...\n"
              "                       MariaDB or MySQL (also Provider=MySQL), port 3306 by\n"
              "                       default; HOST localhost is the server's local socket\n"
              "  postgresql://USER:PASSWORD@HOST:PORT/DB?connect_timeout=S\n"
              "  mariadb://USER:PASSWORD@HOST:PORT/DB?connect_timeout=S\n"
              "                       also postgres:// and mysql://; every part but the scheme\n"
              "                       may be left out (HOST localhost); USER, PASSWORD and DB may\n"
              "                       be %-escaped; an IPv6 HOST goes in brackets\n"
              "  Provider=SQLite;Data Source=FILE\n"
              "                       an SQLite file, made when missing; one transaction\n"
              "  Driver={...};...  or  DSN=...;...  or  FileDSN=...;...\n"
              "                       a plain ODBC string, passed on as it is (without the\n"
              "                       program's own keys Batch Inserts and Unicode Columns)\n"),
      Cli::tr("Keys (others are ignored, or in an ODBC string left to the driver):\n"
              "  Provider             the database, as above\n"
              "  Data Source          also Server, Address or Addr: the server, or SQLite's FILE\n"
              "  Initial Catalog      also Database\n"
              "  User ID              also UID or User\n"
              "  Password             also PWD; or OSMERIN_PASSWORD\n"
              "  Connect Timeout=S    also Connection Timeout, and Timeout but in an ODBC string:\n"
              "                       how long the login may take (default 15)\n"
              "  Command Timeout=S    how long a statement waits for the server, or SQLite for a\n"
              "                       locked file (default 30, 0 = no limit)\n"
              "  Timeout=S            in an ODBC string: the driver's statement time-out, as\n"
              "                       Command Timeout\n"
              "  Batch Inserts=False  SQL Server: every insert on its own, not 1,000 a request\n"
              "  Unicode Columns=True SQL Server: nvarchar columns and N'...' values (below)\n"
              "  Integrated Security=SSPI, Trusted_Connection=yes\n"
              "                       refused: Windows logins are not available here\n"),
      Cli::tr("Before its first statement an import asks SQL Server for the code page of the\n"
              "database's collation; when some value holds characters that code page lacks\n"
              "(which the server would store as \"?\"), nothing is sent and the import names the\n"
              "first such value. Unicode Columns=True stores them intact.\n"),
      Cli::tr("The language: English when the preferred language of the locale (LANGUAGE,\n"
              "LC_ALL, LC_MESSAGES, LANG) is English, Chinese otherwise; OSMERIN_LANG=en or\n"
              "zh_CN, or the key UI/Language of the settings file, chooses it instead.\n"),
  };
  std::string text;
  for (const QString& p : paragraphs) text += (text.empty() ? "" : "\n") + p.toStdString();
  return text;
}

// The commands, and what each takes.
enum class Command { Tree, Sql, Import, Plan };

const char* commandName(Command c) {
  return c == Command::Tree ? "tree" : c == Command::Sql ? "sql" : c == Command::Plan ? "plan" : "import";
}

// The --columns paragraph of sql's and import's usage.
QString columnsUsage() {
  return Cli::tr("  --columns POLICY     the columns' types: fixed (the default: varchar(150),\n"
                 "                       text for FAMILY and INQUIRY), fit (each varchar as\n"
                 "                       long as its longest value, the database's large\n"
                 "                       text type beyond its longest varchar) or typed\n"
                 "                       (integer, big integer, decimal, date, date-time or\n"
                 "                       boolean where every value of the column is one, as\n"
                 "                       written, else text as with fit)\n");
}

// The --threads paragraph of sql's, import's and plan's usage.
QString threadsUsage() {
  return FillQ(Cli::tr("  --threads N          parse each file on up to N threads (above the\n"
                      "                       settings file's key Import/Threads; 1 to %1, the\n"
                      "                       default %2, never more than the machine's cores\n"
                      "                       less one): a file whose records stand under its\n"
                      "                       root is cut between them, with the same result as\n"
                      "                       on one thread\n"),
              kMaxReadThreads, kDefaultReadThreads);
}

// The --tables and --skip-tables paragraph of sql's, import's and plan's usage.
QString tablesUsage() {
  return Cli::tr("  --tables LIST        write only these tables, named with ZP_ or without and\n"
                 "                       separated by commas (--tables ZP_A,ZP_B)\n"
                 "  --skip-tables LIST   write every table but these; a name the files have\n"
                 "                       no table of is an error before anything is sent\n")
      + threadsUsage();
}

// COMMAND --help: the command's own usage, a paragraph at a time.
std::string commandUsage(Command c) {
  QStringList paragraphs;
  switch (c) {
    case Command::Tree:
      paragraphs << Cli::tr("Usage: osmerin-cli tree [--summary] [--attributes] [--nested] [--keep-slashes]\n"
                            "       [--] FILE...\n"
                            "\n"
                            "Loads the files at the top level of one tree, one after the other, and\n"
                            "prints the tree in pre-order: two spaces per depth, the role digit\n"
                            "(0 element, 1 table, 2 column, 3 value), the label.\n")
                 << Cli::tr("  --summary            print only the number of nodes of each role\n");
      break;
    case Command::Sql:
      paragraphs << Cli::tr("Usage: osmerin-cli sql [--attributes] [--nested] [--keep-slashes]\n"
                            "       [--connection STRING] [--dialect NAME] [--mode MODE] [--key KEY]\n"
                            "       [--] FILE...\n"
                            "\n"
                            "Prints the statements an import would send to SQL Server, each followed\n"
                            "by a line GO (a script sqlcmd can run). Connects to nothing, but follows\n"
                            "the setting's key Unicode Columns=True (nvarchar columns, N'...' values).\n")
                 << Cli::tr("  --connection STRING  the connection setting (its forms and keys:\n"
                            "                       osmerin-cli --help)\n")
                 << Cli::tr("  --dialect NAME       the database whose statements are printed:\n"
                            "                       sqlserver (the default), postgresql, mariadb or\n"
                            "                       sqlite; all but sqlserver end each with a line \";\"\n")
                 << Cli::tr("  --mode MODE          the statements of an import in that mode (as for\n"
                            "                       import: replace, the default, append, truncate or\n"
                            "                       upsert); but for replace, those it sends where a\n"
                            "                       table is there: its create, which the table\n"
                            "                       refuses, the columns it lacks (SQLite: each column,\n"
                            "                       refused where it has it), the delete, the rows\n"
                            "  --key KEY            the upsert's key, as for import\n")
                 << columnsUsage() << tablesUsage();
      break;
    case Command::Plan:
      paragraphs << Cli::tr("Usage: osmerin-cli plan [--attributes] [--nested] [--keep-slashes]\n"
                            "       [--connection STRING] [--columns POLICY] [--] FILE...\n"
                            "\n"
                            "Reads the files as import would and prints what it would make, changing\n"
                            "nothing: per table ZP_<NAME> its columns (each with its type as the\n"
                            "database of the connection setting would get it, and its longest value in\n"
                            "characters), its rows counted and its first 5 rows; then the values no\n"
                            "table takes, by cause. With --connection, also what the target holds of\n"
                            "each table (its columns and rows) and what the import would do to it\n"
                            "(--mode and --key as for import), asked without changing anything: an\n"
                            "SQLite file opened read-only, PostgreSQL and MariaDB on a connection of\n"
                            "its own in a read-only transaction, SQL Server on one by queries. The plan\n"
                            "is the import itself run into a target that writes nothing, so the two\n"
                            "never disagree.\n")
                 << Cli::tr("  --connection STRING  the connection setting (its forms and keys:\n"
                            "                       osmerin-cli --help)\n")
                 << columnsUsage() << tablesUsage();
      break;
    case Command::Import:
      paragraphs << Cli::tr("Usage: osmerin-cli import [--attributes] [--nested] [--keep-slashes]\n"
                            "       [--connection STRING] [--rejects FILE] [--report json] [--quiet]\n"
                            "       [--verbose] [--mode MODE] [--key KEY] [--] FILE...\n"
                            "\n"
                            "Loads the files and imports them into the database of the connection\n"
                            "setting: one table ZP_<NAME> per record element, dropped and made anew,\n"
                            "one row per record. Prints how many tables were created and rows\n"
                            "inserted, which statements the database refused, and which values\n"
                            "reached no row.\n")
                 << Cli::tr("  --connection STRING  the connection setting (its forms and keys:\n"
                            "                       osmerin-cli --help)\n")
                 << Cli::tr("  --rejects FILE       write every row the database refused (or did not\n"
                            "                       get, its table not made) to FILE as CSV: a header\n"
                            "                       table,row,error and the rows' column names, then\n"
                            "                       one line per row (its table, its number among the\n"
                            "                       table's rows in the files, the database's words,\n"
                            "                       its values as read); FILE is made before anything\n"
                            "                       is imported\n"
                            "  --report json        print the summary as JSON (also --json): the\n"
                            "                       target, per table what was done and the rows kept,\n"
                            "                       the refused rows by cause, the values left out by\n"
                            "                       cause with their places, the exit status\n"
                            "  --quiet              print nothing but errors (also -q)\n"
                            "  --verbose            say where the import goes (\"importing into ...\")\n"
                            "                       even when standard error is no terminal (also -v)\n")
                 << Cli::tr("  --mode MODE          what becomes of a table that is there (above the\n"
                            "                       settings file's key Import/Mode):\n"
                            "                       replace (the default) drops it and makes it anew;\n"
                            "                       append keeps it and its rows and adds the columns\n"
                            "                       it lacks; truncate keeps it, deletes its rows and\n"
                            "                       adds the columns it lacks; upsert keeps it, adds\n"
                            "                       the columns it lacks, and a row whose key is\n"
                            "                       there replaces that row, the others are inserted\n")
                 << Cli::tr("  --key KEY            the upsert's key (above the key Import/Key):\n"
                            "                       COLUMN[,COLUMN] for every table, or\n"
                            "                       ZP_TABLE=COLUMN[,COLUMN] for one (--key again,\n"
                            "                       or \";\" between them, for more)\n")
                 << columnsUsage() << tablesUsage();
      break;
  }
  paragraphs << Cli::tr("  --attributes         attributes become fields: columns @NAME\n"
                        "  --nested             records inside records keep tables of their own,\n"
                        "                       numbered (#ROW) and linked (P#ROW)\n"
                        "  --keep-slashes       texts holding \"//\" (web addresses) load like any\n"
                        "                       other text, instead of being left out\n"
                        "  --help               show this text\n"
                        "  --                   ends the options: what follows it are FILEs\n")
             << Cli::tr("A FILE is an XML file, compressed or not, or a zip or tar archive of XML\n"
                        "files; - reads standard input.\n");
  if (c != Command::Tree)
    paragraphs << Cli::tr("The connection setting, strongest first: --connection, the environment\n"
                          "variable OSMERIN_CONNECTION, the key Qry_My/ConnectionString of the\n"
                          "settings file ~/.config/Osmerin/Osmerin.ini (its value in double quotes),\n"
                          "the built-in default (SQL Server on localhost).\n");
  paragraphs << (c == Command::Import
                     ? Cli::tr("Exit status: 0 when everything was imported; 1 when nothing changed:\n"
                               "a file did not load, the connection setting is not valid or FILE of\n"
                               "--rejects cannot be written, the files hold no table, the import could\n"
                               "not connect, or it stopped and nothing of it stays; 3 when part was\n"
                               "imported: rows or tables were refused, or the import stopped part way\n"
                               "(the connection lost, the database unable to go on) with rows kept; 2\n"
                               "when the command line is wrong; 130 or 143 when stopped by SIGINT or\n"
                               "SIGTERM.\n")
                 : c == Command::Plan
                     ? Cli::tr("Exit status: 0 when the plan was printed; 1 when a file did not\n"
                               "load, the connection setting is not valid or the files hold no\n"
                               "table; 2 when the command line is wrong; 130 or 143 when stopped by\n"
                               "SIGINT or SIGTERM.\n")
                 : c == Command::Sql
                     ? Cli::tr("Exit status: 0 when the statements were printed; 1 when a file did\n"
                               "not load or the connection setting is not valid; 2 when the command\n"
                               "line is wrong; 130 or 143 when stopped by SIGINT or SIGTERM.\n")
                     : Cli::tr("Exit status: 0 when the tree was printed; 1 when a file did not load;\n"
                               "2 when the command line is wrong; 130 or 143 when stopped by SIGINT\n"
                               "or SIGTERM.\n"));
  std::string text;
  bool options = false;  // the paragraph before was option lines
  for (const QString& p : paragraphs) {
    // The option lines run on as one list; the other paragraphs stand apart.
    const bool lines = p.startsWith(QStringLiteral("  "));
    if (!text.empty() && !(lines && options)) text += "\n";
    text += p.toStdString();
    options = lines;
  }
  return text;
}

// The progress style of the command under way (see ProgressStyle).
ProgressStyle gProgressStyle;

// How a piece of work ended, as its progress line says it.
enum class Ending { Done, Cancelled, Failed };

// The progress of one piece of work on stderr, as gProgressStyle says: the load of `file`,
// or the import when it is empty. end() closes it before anything else is printed; a line
// never ended (the work left by an error) says failed.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, std::string file) : err_(err), file_(std::move(file)) {}
  ~ProgressLine() { end(Ending::Failed); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void update(double fraction) {
    if (!style_.live || ended_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - start_ < style_.after || (shown_ && now - last_ < std::chrono::milliseconds(500)))
      return;
    last_ = now;
    shown_ = true;
    const int percent = static_cast<int>(fraction * 100);
    err_ << "\r"
         << (file_.empty() ? Fill(Cli::tr("importing: %1%"), percent)
                           : Fill(Cli::tr("loading %1: %2%"), file_, percent))
         << std::flush;
  }
  // Work that took longer than a moment gets its last line, in place of the live one.
  void end(Ending how) {
    if (ended_) return;
    ended_ = true;
    if (!shown_ && std::chrono::steady_clock::now() - start_ < style_.after) return;
    const std::string line = endLine(how);
    if (style_.live)
      err_ << "\r" << line << std::string(12, ' ') << "\n" << std::flush;
    else
      err_ << line << "\n" << std::flush;
  }

 private:
  std::string endLine(Ending how) const {
    if (file_.empty())
      return (how == Ending::Done        ? Cli::tr("importing: done")
              : how == Ending::Cancelled ? Cli::tr("importing: cancelled")
                                         : Cli::tr("importing: failed"))
          .toStdString();
    return Fill(how == Ending::Done        ? Cli::tr("loading %1: done")
                : how == Ending::Cancelled ? Cli::tr("loading %1: cancelled")
                                           : Cli::tr("loading %1: failed"),
                file_);
  }

  std::ostream& err_;
  std::string file_;
  const ProgressStyle style_ = gProgressStyle;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_{};
  bool shown_ = false, ended_ = false;
};

// A load the user stopped, as the command says it: tree and sql import nothing anyway.
std::string notLoaded(Command c, const std::string& file) {
  switch (c) {
    case Command::Tree:
      return Fill(Cli::tr("Cancelled: %1 was not loaded to its end, and no tree was printed."), file);
    case Command::Sql:
      return Fill(Cli::tr("Cancelled: %1 was not read to its end, and no statement was printed."),
                  file);
    case Command::Plan:
      return Fill(Cli::tr("Cancelled: %1 was not read to its end, and no plan was printed."), file);
    case Command::Import:
      break;
  }
  return Fill(Cli::tr("Cancelled: %1 was not loaded to its end, and nothing was imported."), file);
}

// Takes `arg` into the options when it names one: --attributes, --nested, --keep-slashes.
bool takeOption(ImportOptions& options, const std::string& arg) {
  if (arg == "--attributes") return options.attributes = true;
  if (arg == "--nested") return options.nested = true;
  if (arg == "--keep-slashes") return options.keepSlashes = true;
  return false;
}

// --columns POLICY (or --columns=POLICY) at args[i]: the column policy; a missing or unknown
// policy is the command line's first error.
void takeColumnsOption(const std::vector<std::string>& args, std::size_t& i,
                       ImportOptions& options, std::string& error, const std::string& command) {
  const bool joined = args[i] != "--columns";
  if (!joined && i + 1 == args.size()) {
    if (error.empty())
      error = Fill(Cli::tr("%1: the option --columns needs the column policy after it: fixed, fit "
                           "or typed."),
                   command);
    return;
  }
  const std::string word = joined ? args[i].substr(10) : args[++i];
  if (!ParseColumnPolicy(word, options.columns) && error.empty())
    error = Fill(Cli::tr("%1: the option --columns takes fixed, fit or typed, not %2."), command,
                 word);
}

// --tables LIST or --skip-tables LIST (also joined with "="): the names, separated by commas,
// added to the choice; a missing list or an empty name is the command line's first error.
void takeTablesOption(const std::vector<std::string>& args, std::size_t& i,
                      ImportOptions& options, std::string& error, const std::string& command) {
  const bool skip = args[i].rfind("--skip-tables", 0) == 0;
  const std::string option = skip ? "--skip-tables" : "--tables";
  const bool joined = args[i] != option;
  if (!joined && i + 1 == args.size()) {
    if (error.empty())
      error = Fill(Cli::tr("%1: the option %2 needs the tables after it, separated by commas "
                           "(%2 ZP_A,ZP_B)."),
                   command, option);
    return;
  }
  const std::string list = joined ? args[i].substr(option.size() + 1) : args[++i];
  std::vector<std::string>& names = skip ? options.tables.skip : options.tables.only;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = std::min(list.find(',', from), list.size());
    const std::string name = list.substr(from, comma - from);
    if (name.empty() || name.find_first_not_of(' ') == std::string::npos) {
      if (error.empty())
        error = Fill(Cli::tr("%1: the option %2 takes table names separated by commas, and "
                             "\"%3\" holds an empty one."),
                     command, option, list);
      return;
    }
    names.push_back(name);
    if (comma == list.size()) return;
    from = comma + 1;
  }
}

// Loads every file at the top level, in order; false (with the error on `err`) at the first
// file that fails or when a signal stops the load.
bool loadFiles(NodeTree& tree, const std::vector<std::string>& files,
               const ImportOptions& modes, std::ostream& err) {
  for (const std::string& f : files) {
    ProgressLine progress(err, InputName(f));
    LoadOptions options;
    static_cast<LoadModes&>(options) = modes;
    options.cancel = &gCancel;
    options.progress = [&](std::uint64_t done, std::uint64_t total) {
      if (total) progress.update(static_cast<double>(done) / static_cast<double>(total));
    };
    LoadResult r = LoadXMLToTree(tree, f, NodeTree::root(), options);
    progress.end(r.ok ? Ending::Done : r.cancelled ? Ending::Cancelled : Ending::Failed);
    if (!r.ok) {
      if (r.cancelled)
        err << "osmerin-cli: " << notLoaded(Command::Tree, InputName(f)) << "\n";
      else
        err << "osmerin-cli: " << LoadErrorText(r.error) << "\n";
      return false;
    }
  }
  return true;
}

// Progress of a streaming import's reading, one line per file.
class StreamProgress {
 public:
  explicit StreamProgress(std::ostream& err) : err_(err) {}
  void operator()(const std::string& file, std::uint64_t done, std::uint64_t total) {
    if (!line_ || file != file_) {
      if (line_) line_->end(Ending::Done);  // the file before was read to its end
      line_.reset();
      file_ = file;
      line_ = std::make_unique<ProgressLine>(err_, InputName(file));
    }
    if (total) line_->update(static_cast<double>(done) / static_cast<double>(total));
  }
  void end(Ending how) {
    if (line_) line_->end(how);
    line_.reset();
  }

 private:
  std::ostream& err_;
  std::string file_;
  std::unique_ptr<ProgressLine> line_;
};

StreamImportOptions streamOptions(const ImportOptions& given, StreamProgress& progress) {
  StreamImportOptions options;
  static_cast<ImportOptions&>(options) = given;
  options.cancel = &gCancel;
  options.progress = [&progress](const std::string& file, std::uint64_t done, std::uint64_t total) {
    progress(file, done, total);
  };
  return options;
}

// Reads the files without keeping a tree; false (with the error on `err`) when one fails or
// a signal stops the reading, which sends nothing.
bool readFiles(Command command, StreamReading& reading, const std::vector<std::string>& files,
               const ImportOptions& options, std::ostream& err, StreamImport* early = nullptr) {
  StreamProgress progress(err);
  LoadError error;
  const bool ok = reading.read(files, streamOptions(options, progress), error, early);
  progress.end(ok ? Ending::Done : gCancel ? Ending::Cancelled : Ending::Failed);
  if (!ok) {
    if (gCancel)
      err << "osmerin-cli: " << notLoaded(command, LoadErrorPlace(error)) << "\n";
    else
      err << "osmerin-cli: " << LoadErrorText(error) << "\n";
  }
  return ok;
}

// A wrong command line: what is wrong, and where to read the usage; exit code 2.
int usageError(std::ostream& err, const std::string& what, const QString& hint) {
  err << "osmerin-cli: " << what << "\n" << hint.toStdString() << "\n";
  return 2;
}
int usageError(std::ostream& err, const std::string& what) {
  return usageError(err, what, Cli::tr("Try 'osmerin-cli --help'."));
}
int usageError(std::ostream& err, Command c, const std::string& what) {
  return usageError(err, what, FillQ(Cli::tr("Try 'osmerin-cli %1 --help'."), commandName(c)));
}

// What import writes besides the database, and how much it says.
struct ImportOutput {
  std::string rejects;  // --rejects FILE: the list of refused rows, when not empty
  bool json = false;    // --report json, --json: the summary as JSON on standard output
  bool quiet = false;   // --quiet: nothing but errors
  bool verbose = false;  // --verbose: the "importing into" line also off a terminal
};

// Takes args[i] (and the value after it) into `output` when it names one of import's output
// options; a mistake goes to `error`, unless one is there already.
bool takeOutputOption(ImportOutput& output, const std::vector<std::string>& args,
                      std::size_t& i, std::string& error) {
  const std::string& a = args[i];
  auto valueOf = [&](const std::string& option, std::string& value, const QString& missing) {
    if (a.rfind(option + "=", 0) == 0) {
      value = a.substr(option.size() + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else if (error.empty()) {
      error = missing.toStdString();
      return false;
    }
    return true;
  };
  if (a == "--json") {
    output.json = true;
  } else if (a == "--quiet" || a == "-q") {
    output.quiet = true;
  } else if (a == "--verbose" || a == "-v") {
    output.verbose = true;
  } else if (a == "--rejects" || a.rfind("--rejects=", 0) == 0) {
    const QString missing =
        Cli::tr("import: the option --rejects needs the file to write after it (--rejects FILE).");
    if (valueOf("--rejects", output.rejects, missing) && output.rejects.empty() && error.empty())
      error = missing.toStdString();
  } else if (a == "--report" || a.rfind("--report=", 0) == 0) {
    std::string format;
    const QString wrong = Cli::tr("import: the option --report takes json (--report json).");
    if (valueOf("--report", format, wrong)) {
      if (format == "json")
        output.json = true;
      else if (error.empty())
        error = wrong.toStdString();
    }
  } else {
    return false;
  }
  return true;
}

// The command line after the command: its options, then FILE...; "--" ends the options.
struct CommandArgs {
  std::vector<std::string> files;
  std::optional<std::string> connection;
  DatabaseKind dialect = DefaultDatabase().kind;  // sql: whose statements are printed
  ImportOptions options;  // made here once, and passed down whole
  bool modeGiven = false;  // --mode, above the settings file's Import/Mode
  bool keyGiven = false;   // --key, above Import/Key
  bool threadsGiven = false;  // --threads, above Import/Threads
  ImportOutput output;    // import: what it writes besides the database
  bool summary = false;
  bool help = false;
  std::string error;  // a wrong command line, worded
};
// --mode MODE (or --mode=MODE) at args[i]: the import mode, above the settings file's; a
// missing or unknown mode is the command line's first error.
void takeModeOption(const std::vector<std::string>& args, std::size_t& i, CommandArgs& r,
                    const std::string& name) {
  const std::string& a = args[i];
  const bool joined = a != "--mode";
  if (!joined && i + 1 == args.size()) {
    if (r.error.empty())
      r.error = Fill(Cli::tr("%1: the option --mode needs the mode after it: replace, append, "
                             "truncate or upsert."),
                     name);
    return;
  }
  const std::string mode = joined ? a.substr(7) : args[++i];
  if (std::optional<ImportMode> m = ImportModeByName(mode)) {
    r.options.mode = *m;
    r.modeGiven = true;
  } else if (r.error.empty()) {
    r.error = Fill(Cli::tr("%1: the option --mode takes replace, append, truncate or upsert, "
                           "not %2."),
                   name, mode);
  }
}

// --key KEY (or --key=KEY) at args[i]: the upsert's key, above the settings file's; a missing
// or wrong key is the command line's first error.
void takeKeyOption(const std::vector<std::string>& args, std::size_t& i, CommandArgs& r,
                   const std::string& name) {
  const std::string& a = args[i];
  const bool joined = a != "--key";
  if (!joined && i + 1 == args.size()) {
    if (r.error.empty())
      r.error = Fill(Cli::tr("%1: the option --key needs the key's columns after it: "
                             "COLUMN[,COLUMN] or ZP_TABLE=COLUMN[,COLUMN]."),
                     name);
    return;
  }
  const std::string key = joined ? a.substr(6) : args[++i];
  if (std::string wrong; !ReadUpsertKey(key, r.options.keys, wrong) && r.error.empty())
    r.error = Fill(Cli::tr("%1: the option --key takes COLUMN[,COLUMN] or "
                           "ZP_TABLE=COLUMN[,COLUMN], not %2."),
                   name, key);
  r.keyGiven = true;
}

// --connection STRING (or --connection=STRING) at args[i]: the connection setting.
void takeConnectionOption(const std::vector<std::string>& args, std::size_t& i, CommandArgs& r,
                          const std::string& name) {
  const std::string& a = args[i];
  if (a != "--connection") {
    r.connection = a.substr(13);
  } else if (i + 1 == args.size()) {
    r.error = Fill(Cli::tr("%1: the option --connection needs the connection setting after "
                           "it (--connection STRING)."),
                   name);
  } else {
    r.connection = args[++i];
  }
}

// --dialect DATABASE (or --dialect=DATABASE) at args[i]: whose statements sql prints; a
// missing or unknown database is the command line's first error.
void takeDialectOption(const std::vector<std::string>& args, std::size_t& i, CommandArgs& r,
                       const std::string& name) {
  const std::string& a = args[i];
  const bool joined = a != "--dialect";
  if (!joined && i + 1 == args.size()) {
    if (r.error.empty())
      r.error = Fill(Cli::tr("%1: the option --dialect needs the database after it: "
                             "sqlserver, postgresql, mariadb or sqlite."),
                     name);
    return;
  }
  const std::string id = joined ? a.substr(10) : args[++i];
  if (const DatabaseEntry* d = DatabaseById(id))
    r.dialect = d->kind;
  else if (r.error.empty())
    r.error = Fill(Cli::tr("%1: the option --dialect takes sqlserver, postgresql, mariadb or "
                           "sqlite, not %2."),
                   name, id);
}

// The files the command line names: at least one, and standard input at most once; else the
// command line's first error.
void checkFiles(CommandArgs& r, const std::string& name) {
  if (r.error.empty() && r.files.empty())
    r.error = Fill(Cli::tr("%1 needs at least one FILE to read: an XML file, or - for standard "
                           "input."),
                   name);
  if (r.error.empty() && std::count(r.files.begin(), r.files.end(), kStandardInput) > 1)
    r.error = Fill(Cli::tr("%1 can read standard input (-) only once: name - once."), name);
}

CommandArgs parseCommandArgs(Command c, const std::vector<std::string>& args) {
  CommandArgs r;
  const std::string name = commandName(c);
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (!options || a == kStandardInput || a.empty() || a[0] != '-') {
      r.files.push_back(a);
    } else if (a == "--help" || a == "-h") {
      r.help = true;  // the usage, whatever else the line holds
      return r;
    } else if (takeOption(r.options, a)) {
      continue;
    } else if (c != Command::Tree && (a == "--mode" || a.rfind("--mode=", 0) == 0)) {
      takeModeOption(args, i, r, name);
    } else if (c != Command::Tree && (a == "--key" || a.rfind("--key=", 0) == 0)) {
      takeKeyOption(args, i, r, name);
    } else if (c == Command::Import && takeOutputOption(r.output, args, i, r.error)) {
      continue;
    } else if (c != Command::Tree &&
               (a == "--tables" || a.rfind("--tables=", 0) == 0 || a == "--skip-tables" ||
                a.rfind("--skip-tables=", 0) == 0)) {
      takeTablesOption(args, i, r.options, r.error, name);
    } else if (c != Command::Tree && (a == "--threads" || a.rfind("--threads=", 0) == 0)) {
      const bool joined = a != "--threads";
      if (!joined && i + 1 == args.size()) {
        if (r.error.empty())
          r.error = Fill(Cli::tr("%1: the option --threads needs the number of threads after "
                                 "it, from 1 to %2."),
                         name, kMaxReadThreads);
        continue;
      }
      const std::string count = joined ? a.substr(10) : args[++i];
      if (const std::optional<unsigned> n = ReadThreadCount(count)) {
        r.options.threads = *n;
        r.threadsGiven = true;
      } else if (r.error.empty()) {
        r.error = Fill(Cli::tr("%1: the option --threads takes a number of threads from 1 to "
                               "%2, not %3."),
                       name, kMaxReadThreads, count);
      }
    } else if (c != Command::Tree && (a == "--columns" || a.rfind("--columns=", 0) == 0)) {
      takeColumnsOption(args, i, r.options, r.error, name);
    } else if (c == Command::Tree && a == "--summary") {
      r.summary = true;
    } else if (c != Command::Tree && (a == "--connection" || a.rfind("--connection=", 0) == 0)) {
      takeConnectionOption(args, i, r, name);
    } else if (c == Command::Sql && (a == "--dialect" || a.rfind("--dialect=", 0) == 0)) {
      takeDialectOption(args, i, r, name);
    } else if (r.error.empty()) {
      r.error = Fill(Cli::tr("%1 does not take the option %2."), name, a);
    }
  }
  // The first mistake is said, but --help after it still shows the usage.
  checkFiles(r, name);
  return r;
}

// Every name of --tables and --skip-tables is a table of the files; else the command line's
// mistake is said, naming it and the files' tables, before anything is sent (exit 2).
int unknownTables(Command c, const StreamReading& reading, const ImportOptions& options,
                  std::ostream& err) {
  const std::vector<std::string> unknown = options.tables.unknown(reading.tables());
  if (unknown.empty()) return 0;
  const std::string between = Cli::tr(", ", "between the names of a list").toStdString();
  auto joined = [&](const auto& names, bool prefix) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : between) + (prefix ? "ZP_" : "") + n;
    return s;
  };
  return usageError(
      err, c,
      Fill(Cli::tr("%1: the files have no table %2; their tables are %3.", nullptr,
                   Count(unknown.size())),
           commandName(c), joined(unknown, false), joined(reading.tables(), true)));
}

int runTree(const CommandArgs& a, std::ostream& out, std::ostream& err) {
  const bool summary = a.summary;
  const std::vector<std::string>& files = a.files;
  NodeTree tree;
  StopSignals stopSignals;
  if (!loadFiles(tree, files, a.options, err)) return gCancel ? StopSignals::exitCode() : 1;
  if (summary) {
    auto c = countRoles(tree);
    out << "nodes " << tree.nodeCount() << "\nelement " << c[0] << "\ntable " << c[1] << "\ncolumn "
        << c[2] << "\nvalue " << c[3] << "\n";
  } else {
    printTree(tree, out);
  }
  out.flush();
  return 0;
}

// A settings file that holds a password must be private: said once per run, as libpq says it
// of a password file others can read. The setting keeps working.
void warnIfExposed(const ConnectionSetting& setting, std::ostream& err) {
  const std::string file = ExposedSettingsFile(setting);
  if (file.empty()) return;
  err << "osmerin-cli: "
      << Fill(Cli::tr("warning: the settings file %1 holds a password and other users can read "
                      "it; make it private with: chmod 600 %1"),
              file)
      << "\n";
}

// The connection setting the command resolves, parsed; false, having said why and what to do,
// when it is not valid: nothing is read or sent then.
bool readSetting(const CommandArgs& a, ConnectionSetting& setting, ParsedConnection& parsed,
                 std::ostream& err) {
  setting = ResolveConnectionString(a.connection);
  warnIfExposed(setting, err);
  // Parsed once for the command, as the import connects with it.
  parsed = ParseConnectionString(setting.value, PasswordFromEnvironment(), FreeTdsDriver());
  if (parsed.ok) return true;
  err << "osmerin-cli: "
      << Fill(Cli::tr("the connection setting (from %1) is not valid: %2"), setting.source,
              parsed.error)
      << "\n";
  // The settings file ends a value without quotes at its first ";".
  if (setting.origin == ConnectionSetting::Origin::SettingsFile)
    err << Cli::tr("In the settings file the value must be in double quotes: "
                   "ConnectionString=\"...\".")
               .toStdString()
        << "\n";
  err << Cli::tr("The setting's forms and keys: osmerin-cli --help.").toStdString() << "\n";
  return false;
}

// The threads of the reading: --threads, else the settings file's Import/Threads, else the
// machine's cores. A number the file gives wrongly reads nothing: false, with it said.
bool takeThreadsSetting(CommandArgs& a, std::ostream& err) {
  if (a.threadsGiven) return true;
  const std::optional<std::string> setting = ThreadsSetting();
  if (!setting) return true;
  if (const std::optional<unsigned> n = ReadThreadCount(*setting)) {
    a.options.threads = *n;
    return true;
  }
  err << "osmerin-cli: "
      << Fill(Cli::tr("the key %1 of the settings file %2 is %3, which is no number of threads "
                      "from 1 to %4; nothing was read."),
              kThreadsSettingKey, SettingsFilePath(), *setting, kMaxReadThreads)
      << "\n";
  return false;
}

int runSql(const CommandArgs& given, std::ostream& out, std::ostream& err) {
  CommandArgs a = given;
  if (!takeThreadsSetting(a, err)) return 1;
  // Only --mode: the settings file's Import/Mode is the imports' own.
  if (a.options.mode == ImportMode::Upsert && a.options.keys.empty())
    return usageError(err, Command::Sql,
                      Cli::tr("sql: the upsert mode needs the key of the rows: --key "
                              "COLUMN[,COLUMN] (or ZP_TABLE=COLUMN[,COLUMN]).")
                          .toStdString());
  // The statements are those an import with this setting would send.
  ConnectionSetting setting;
  ParsedConnection parsed;
  if (!readSetting(a, setting, parsed, err)) return 1;
  // The files are never held as a tree.
  StreamReading reading;
  StopSignals stopSignals;
  if (!readFiles(Command::Sql, reading, a.files, a.options, err))
    return gCancel ? StopSignals::exitCode() : 1;
  if (const int status = unknownTables(Command::Sql, reading, a.options, err)) return status;
  const std::unique_ptr<StatementSink> script = MakeScript(
      a.dialect, out, parsed.target.unicodeColumns, a.options.mode != ImportMode::Replace);
  StreamImport(*script, a.options).run(reading.handOver());
  out.flush();
  return 0;
}

// What an import's end tells a script: 0 everything imported; 1 nothing changed; 3 partly
// imported (rows refused, or stopped part way with rows kept); 128 + the signal that stopped
// it.
int importExitStatus(const ImportReport& report) {
  if (report.cancelled) return StopSignals::exitCode();
  if (report.tables == 0) return 1;  // files that hold no record: not what was asked for
  if (report.ok()) return 0;
  return report.changedDatabase() ? 3 : 1;
}

int runPlan(const CommandArgs& given, std::ostream& out, std::ostream& err) {
  CommandArgs a = given;
  if (!takeThreadsSetting(a, err)) return 1;
  ConnectionSetting setting;
  ParsedConnection parsed;
  if (!readSetting(a, setting, parsed, err)) return 1;
  StreamReading reading;
  StopSignals stopSignals;
  if (!readFiles(Command::Plan, reading, a.files, a.options, err))
    return gCancel ? StopSignals::exitCode() : 1;
  if (const int status = unknownTables(Command::Plan, reading, a.options, err)) return status;
  // The database's own statements, sent nowhere, give its capabilities and its column types.
  std::ostringstream nowhere;
  const std::unique_ptr<StatementSink> like =
      MakeScript(parsed.target.kind, nowhere, parsed.target.unicodeColumns);
  PlanTarget plan(*like);
  const ImportReport report = StreamImport(plan, a.options, &gCancel).run(reading.handOver());
  if (report.cancelled) return StopSignals::exitCode();
  std::vector<std::string> named;
  for (const std::string& f : a.files) named.push_back(InputName(f));
  // With --connection: what the target holds of each table, asked without changing anything.
  std::vector<ImportTarget::TableNow> now;
  if (a.connection) {
    const std::unique_ptr<Database> db = MakeDatabase(std::move(parsed));
    for (const PlannedTable& t : plan.tables()) now.push_back(db->describe(t.name));
  }
  out << FormatPlan(plan.tables(), report, named, now, a.options.mode) << "\n";
  out.flush();
  return report.tables == 0 ? 1 : 0;
}

// The list of refused rows of --rejects FILE. check() opens the file for writing without
// emptying it, before anything is read or sent; start() empties it once the import begins, so
// that a refusal in between (a file that does not load, a table the files lack) leaves it as
// it was, and a file that check() made is removed again.
class RejectsList {
 public:
  explicit RejectsList(std::string path) : path_(std::move(path)) {}
  ~RejectsList() {
    if (made_ && !started_) platform::RemoveFile(path_);
  }
  RejectsList(const RejectsList&) = delete;
  RejectsList& operator=(const RejectsList&) = delete;

  // Whether the list can be written (always, without --rejects); says why not on `err`.
  bool check(const std::vector<std::string>& files, const ParsedConnection& parsed,
             std::ostream& err) {
    if (path_.empty()) return true;
    // Emptying it must not empty a file the import reads or writes.
    std::vector<std::string> used(files);
    if (parsed.ok && !parsed.target.sqliteFile.empty()) used.push_back(parsed.target.sqliteFile);
    for (const std::string& f : used) {
      std::error_code ec;
      if (f != kStandardInput && std::filesystem::equivalent(path_, f, ec)) {
        err << "osmerin-cli: "
            << Fill(Cli::tr("the list of refused rows %1 would overwrite %2, which the import "
                            "reads or writes; nothing was imported"),
                    path_, f)
            << "\n";
        return false;
      }
    }
    const bool absent = platform::IsAbsent(path_);
    errno = 0;
    std::ofstream probe(path_, std::ios::binary | std::ios::app);
    if (!probe) return refused(err);
    made_ = absent;
    return true;
  }
  // Empties the list for the rows to come; false, said on `err`, when it cannot be.
  bool start(std::ostream& err) {
    if (path_.empty()) return true;
    errno = 0;
    stream_.open(path_, std::ios::binary | std::ios::trunc);
    if (!stream_) return refused(err);
    started_ = true;
    return true;
  }
  // Writes the rows; false when they could not all be written.
  bool write(const std::vector<RefusedRow>& rows) {
    WriteRefusedRows(stream_, rows);
    stream_.close();
    return static_cast<bool>(stream_);
  }

 private:
  bool refused(std::ostream& err) const {
    err << "osmerin-cli: "
        << Fill(Cli::tr("the list of refused rows %1 cannot be written: %2; nothing was "
                        "imported"),
                path_, errno ? std::strerror(errno) : "?")
        << "\n";
    return false;
  }

  std::string path_;
  std::ofstream stream_;
  bool made_ = false;     // check() made the file
  bool started_ = false;  // start() emptied it for the import
};

// The settings file's Import/Mode and Import/Key where the command line gave none, and the
// key an upsert needs; an exit status when nothing may be imported (said on `err`), else 0.
int checkImportArgs(CommandArgs& a, std::ostream& err) {
  // The mode: --mode, else the settings file's Import/Mode, else replace. A mode the file
  // names wrongly imports nothing: replacing instead would drop the tables it meant to keep.
  if (!a.modeGiven)
    if (const std::optional<std::string> mode = ImportModeSetting()) {
      const std::optional<ImportMode> m = ImportModeByName(*mode);
      if (!m) {
        err << "osmerin-cli: "
            << Fill(Cli::tr("the key %1 of the settings file %2 names the import mode %3, which "
                            "is none of replace, append, truncate or upsert; nothing was "
                            "imported."),
                    kImportModeSettingKey, SettingsFilePath(), *mode)
            << "\n";
        return 1;
      }
      a.options.mode = *m;
    }
  if (!a.keyGiven)
    if (const std::optional<std::string> key = ImportKeySetting()) {
      if (std::string wrong; !ReadUpsertKey(*key, a.options.keys, wrong)) {
        err << "osmerin-cli: "
            << Fill(Cli::tr("the key %1 of the settings file %2 is %3, which is no key "
                            "(COLUMN[,COLUMN] or ZP_TABLE=COLUMN[,COLUMN]); nothing was "
                            "imported."),
                    kImportKeySettingKey, SettingsFilePath(), *key)
            << "\n";
        return 1;
      }
    }
  if (a.options.mode == ImportMode::Upsert && a.options.keys.empty())
    return usageError(err, Command::Import,
                      Cli::tr("import: the upsert mode needs the key of the rows: --key "
                              "COLUMN[,COLUMN] (or ZP_TABLE=COLUMN[,COLUMN]), or the settings "
                              "file's key Import/Key.")
                          .toStdString());
  return 0;
}

// Where an import goes: the setting and its password, and how the summary and the JSON report
// name the database.
struct ImportDestination {
  ConnectionSetting setting;
  ParsedConnection parsed;  // until the database is made of it
  PasswordAnswer password;
  bool fromKeyring = false;
  ReportContext context;
  SummaryTarget summaryTarget;
};

// The setting's password, and the names the summary and the JSON report give the database.
void findPassword(ImportDestination& to) {
  // Never waiting for the keyring to ask the user anything.
  to.password = FindPassword(to.setting.value, PasswordQuestion{});
  to.fromKeyring = to.password.source == PasswordAnswer::Source::Keyring;
  // An undone import into a file it made leaves the file absent: the database removes it,
  // where it can tell that nothing else has it.
  // A password from the keyring goes into the setting: the one case that reads it again.
  const ConnectionSetting& setting = to.setting;
  ParsedConnection& parsed = to.parsed;
  if (to.fromKeyring)
    parsed = ParseConnectionString(setting.value, to.password.password, FreeTdsDriver());
  ReportContext& context = to.context;
  context.database = DatabaseOf(parsed.target.kind).id;
  context.file = parsed.target.sqliteFile;
  context.host = parsed.target.host;
  context.port = parsed.target.port;
  context.databaseName = parsed.target.database;
  context.user = parsed.target.user;
  // The summary names where the rows went: the SQLite file by its full path, a server as
  // the setting names it (its password masked).
  SummaryTarget& summaryTarget = to.summaryTarget;
  summaryTarget.description = parsed.target.description;
  const DatabaseEntry& entry = DatabaseOf(parsed.target.kind);
  if (!entry.login) summaryTarget.sqliteFile = parsed.target.sqliteFile;
  summaryTarget.quotedNames = entry.foldsNames;
}

// Reads the files for the import; an exit status when one fails, a signal stops the reading
// or --tables names a table they lack (said on `err`), else 0.
int readImportFiles(const CommandArgs& a, const ImportOptions& options, StreamReading& reading,
                    StreamImport& import, std::ostream& err) {
  // The files are never held as a tree. An import that is one transaction (SQLite's,
  // PostgreSQL's) begins while they are read and is undone when one does not load; nothing
  // goes to SQL Server or MariaDB before every file has loaded.
  if (!readFiles(Command::Import, reading, a.files, options, err, &import))
    return gCancel ? StopSignals::exitCode() : 1;
  // Told which tables to write, the import has not begun while reading.
  return unknownTables(Command::Import, reading, options, err);
}

// Sends the rows read, with the import's progress line on `err`.
ImportReport importRows(StreamImport& import, StreamReading& reading, std::ostream& err) {
  ProgressLine progress(err, {});
  auto shown = [&](const ImportStep& step) {
    if (step.totalValues) progress.update(double(step.values) / double(step.totalValues));
  };
  ImportReport report = import.run(reading.handOver(), shown);
  progress.end(report.cancelled ? Ending::Cancelled : report.ok() ? Ending::Done : Ending::Failed);
  return report;
}

// What to check after an import that found no login or no record, on `err`.
void adviseAfterImport(const ImportReport& report, const PasswordAnswer& password, bool attributes,
                       std::ostream& err) {
  // Where the password was looked for, for a job that has no one to ask.
  if (report.connectionFailed && report.connectFailure == ConnectFailure::LoginRefused &&
      password.source != PasswordAnswer::Source::Environment)
    err << "osmerin-cli: "
        << Cli::tr("The database refused the login, and no password came from OSMERIN_PASSWORD: "
                   "a job with no terminal (cron, say) finds none to ask for, and the system "
                   "keyring, where the window keeps the password it remembers, is open only in "
                   "the user's desktop session. Set OSMERIN_PASSWORD for the job, or Password in "
                   "its setting.")
               .toStdString()
        << "\n";
  if (report.tables == 0 && !report.cancelled && !attributes)
    err << "osmerin-cli: "
        << Cli::tr("Check that these are the files meant; records that keep their fields in "
                   "attributes become tables with --attributes.")
               .toStdString()
        << "\n";
}

// The summary of what the import did (or its JSON report), the list of refused rows and what
// to check; the import's exit status.
int reportImport(const CommandArgs& a, const ImportReport& report, ImportDestination& to,
                 const Database& db, RejectsList& rejects, std::ostream& out, std::ostream& err) {
  const ImportOutput& output = a.output;
  const int status = importExitStatus(report);
  std::vector<std::string> named;
  for (const std::string& f : a.files) named.push_back(InputName(f));
  std::string summary = FormatImportSummary(report, named, to.summaryTarget);
  if (!output.rejects.empty()) {
    if (!rejects.write(report.refusedRows))
      err << "osmerin-cli: "
          << Fill(Cli::tr("the list of refused rows %1 could not be written to its end"),
                  output.rejects)
          << "\n";
    summary += "\n\n" + FormatRejectsNote(output.rejects, report.refusedRows.size());
  }
  if (output.json) {
    ReportContext& context = to.context;
    context.target = db.description();
    context.settingFrom = to.setting.source;
    context.files = named;
    context.exitStatus = status;
    context.rejectsFile = output.rejects;
    out << ImportReportJson(report, context);
  } else if (!output.quiet) {
    out << summary << "\n";
  } else if (status != 0) {
    err << summary << "\n";  // what went wrong, and nothing else
  }
  out.flush();
  adviseAfterImport(report, to.password, a.options.attributes, err);
  return status;
}

int runImport(const CommandArgs& given, std::ostream& out, std::ostream& err) {
  CommandArgs a = given;
  if (!takeThreadsSetting(a, err)) return 1;
  if (const int status = checkImportArgs(a, err)) return status;
  const ImportOutput& output = a.output;
  // Quiet: no progress lines either.
  if (output.quiet) gProgressStyle = ProgressStyle{false, std::chrono::hours(1000000)};
  ImportDestination to;
  if (!readSetting(a, to.setting, to.parsed, err)) return 1;
  // The list of refused rows is checked before anything is read or sent: a file that cannot
  // be written stops the import while nothing has changed.
  RejectsList rejects(output.rejects);
  if (!rejects.check(a.files, to.parsed, err)) return 1;
  ImportOptions options = a.options;
  options.keepRefusedRows = !output.rejects.empty();
  StopSignals stopSignals;
  findPassword(to);
  std::unique_ptr<Database> db = MakeDatabase(std::move(to.parsed));
  const InterruptOnStop interruptOnStop(*db);
  StreamReading reading;
  StreamImport import(*db, options, &gCancel);
  if (const int status = readImportFiles(a, options, reading, import, err)) return status;
  // Where it goes, for the one watching; a log gets it with --verbose.
  if (!output.quiet && (gProgressStyle.live || output.verbose))
    err << "osmerin-cli: "
        << Fill(to.fromKeyring
                    ? Cli::tr("importing into %1 (setting from %2, password from the keyring)")
                    : Cli::tr("importing into %1 (setting from %2)"),
                db->description(), to.setting.source)
        << "\n";
  // The list is emptied only now, once every refusal of the command line has been said.
  if (!rejects.start(err)) {
    import.abandon();
    return 1;
  }
  const ImportReport report = importRows(import, reading, err);
  return reportImport(a, report, to, *db, rejects, out, err);
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const ProgressStyle& progress) {
  gProgressStyle = progress;
  if (args.empty())
    return usageError(err, Cli::tr("no command given: the commands are tree, sql, import and plan.")
                               .toStdString());
  const std::string& cmd = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    out << usage();
    return 0;
  }
  if (cmd == "--version") {
    out << "osmerin-cli " OSMERIN_VERSION "\n";
    return 0;
  }
  Command command;
  if (cmd == "tree")
    command = Command::Tree;
  else if (cmd == "sql")
    command = Command::Sql;
  else if (cmd == "import")
    command = Command::Import;
  else if (cmd == "plan")
    command = Command::Plan;
  else
    return usageError(
        err, Fill(Cli::tr("there is no command %1: the commands are tree, sql, import and plan."), cmd));
  const CommandArgs a = parseCommandArgs(command, rest);
  if (a.help) {
    out << commandUsage(command);
    return 0;
  }
  if (!a.error.empty()) return usageError(err, command, a.error);
  switch (command) {
    case Command::Tree:
      return runTree(a, out, err);
    case Command::Sql:
      return runSql(a, out, err);
    case Command::Plan:
      return runPlan(a, out, err);
    case Command::Import:
      break;
  }
  return runImport(a, out, err);
}

}  // namespace osmerin
