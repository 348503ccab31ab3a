<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>Cli</name>
    <message>
        <source>The database refused the login, and no password came from OSMERIN_PASSWORD: a job with no terminal (cron, say) finds none to ask for, and the system keyring, where the window keeps the password it remembers, is open only in the user&apos;s desktop session. Set OSMERIN_PASSWORD for the job, or Password in its setting.</source>
        <translation>数据库拒绝了登录，且 OSMERIN_PASSWORD 未提供密码：没有终端的任务（例如 cron）无法询问密码，而窗口记住的密码保存在系统密钥环中，只有在用户的桌面会话里才能打开。请为该任务设置 OSMERIN_PASSWORD，或在其连接设置中写入 Password。</translation>
    </message>
    <message>
        <source>Usage: osmerin-cli COMMAND [OPTIONS] FILE...

Loads XML files into a role-marked tree (element 0, table 1, column 2, value 3)
and turns it into tables ZP_&lt;NAME&gt;, one row per record.
</source>
        <translation>用法：osmerin-cli 命令 [选项] 文件...

把 XML 文件载入按角色标记的树（元素 0、表 1、列 2、值 3），
再把树转成表 ZP_&lt;名称&gt;，每条记录一行。
</translation>
    </message>
    <message>
        <source>tree, sql and import take --attributes: attributes become fields. An element with
attributes is a record (a table) with a column @NAME per attribute; an element
that holds text and has attributes stays a field, and its attributes are columns
ELEMENT@NAME of the record above it.
</source>
        <translation>tree、sql 和 import 接受 --attributes：属性也成为字段。带属性的元素是一条记录（一个表），
每个属性一列 @名称；含有文本又带属性的元素仍是字段，它的属性成为上一级记录的
列 元素@名称。
</translation>
    </message>
    <message>
        <source>The connection setting, strongest first: --connection, the environment variable
OSMERIN_CONNECTION, the key Qry_My/ConnectionString in the settings file
~/.config/Osmerin/Osmerin.ini, the built-in default (SQL Server on localhost).
OSMERIN_PASSWORD supplies a password the setting leaves out; without it, one the
window remembered in the system keyring for the same server and user is used
(never waiting for the keyring to ask anything). Passwords never appear in any
output. The setting is KEY=VALUE;... (keys in any letter case, a
value braced {...} or quoted &quot;...&quot; with &quot;&quot; for a quote) or a URL. Forms:
  Provider=SQLOLEDB.1;Data Source=HOST;Initial Catalog=DB;User ID=USER;Password=P
                       SQL Server, through unixODBC and FreeTDS; Provider may also
                       be SQLNCLI... or MSOLEDBSQL..., or left out; Data Source is
                       HOST, HOST,PORT (1433 by default), HOST\INSTANCE, tcp:HOST,
                       (local) or .
  Provider=PostgreSQL;Data Source=HOST[,PORT];Initial Catalog=DB;User ID=USER;...
                       PostgreSQL (also Provider=Postgres), port 5432 by default
  Provider=MariaDB;Data Source=HOST[,PORT];Initial Catalog=DB;User ID=USER;...
                       MariaDB or MySQL (also Provider=MySQL), port 3306 by
                       default; HOST localhost is the server&apos;s local socket
  postgresql://USER:PASSWORD@HOST:PORT/DB?connect_timeout=S
  mariadb://USER:PASSWORD@HOST:PORT/DB?connect_timeout=S
                       also postgres:// and mysql://; every part but the scheme
                       may be left out (HOST localhost); USER, PASSWORD and DB may
                       be %-escaped; an IPv6 HOST goes in brackets
  Provider=SQLite;Data Source=FILE
                       an SQLite file, made when missing; one transaction
  Driver={...};...  or  DSN=...;...  or  FileDSN=...;...
                       a plain ODBC string, passed on as it is (without the
                       program&apos;s own keys Batch Inserts and Unicode Columns)
</source>
        <translation>连接设置，优先级从高到低：--connection、环境变量 OSMERIN_CONNECTION、设置文件
~/.config/Osmerin/Osmerin.ini 中的键 Qry_My/ConnectionString、内置默认值
（本机的 SQL Server）。设置中没有密码时由 OSMERIN_PASSWORD 提供；没有它时，使用窗口
为同一服务器和用户记在系统密钥环中的密码（从不等待密钥环询问任何事）。密码从不
出现在任何输出中。设置写作 KEY=VALUE;...（键不分大小写，值可用 {...} 括起，或用
&quot;...&quot; 引起，其中 &quot;&quot; 表示一个引号），或写作 URL。形式：
  Provider=SQLOLEDB.1;Data Source=HOST;Initial Catalog=DB;User ID=USER;Password=P
                       SQL Server，经由 unixODBC 和 FreeTDS；Provider 也可以是
                       SQLNCLI... 或 MSOLEDBSQL...，或省略；Data Source 为
                       HOST、HOST,PORT（默认 1433）、HOST\INSTANCE、tcp:HOST、
                       (local) 或 .
  Provider=PostgreSQL;Data Source=HOST[,PORT];Initial Catalog=DB;User ID=USER;...
                       PostgreSQL（也可写 Provider=Postgres），默认端口 5432
  Provider=MariaDB;Data Source=HOST[,PORT];Initial Catalog=DB;User ID=USER;...
                       MariaDB 或 MySQL（也可写 Provider=MySQL），默认端口 3306；
                       HOST 为 localhost 时使用服务器的本地套接字
  postgresql://USER:PASSWORD@HOST:PORT/DB?connect_timeout=S
  mariadb://USER:PASSWORD@HOST:PORT/DB?connect_timeout=S
                       也可写 postgres:// 和 mysql://；除协议外各部分都可省略
                       （HOST 默认 localhost）；USER、PASSWORD 和 DB 可用 % 转义；
                       IPv6 的 HOST 写在方括号中
  Provider=SQLite;Data Source=FILE
                       一个 SQLite 文件，不存在时创建；整个导入是一个事务
  Driver={...};...  或  DSN=...;...  或  FileDSN=...;...
                       普通的 ODBC 字符串，原样传给驱动（去掉本程序自己的键
                       Batch Inserts 和 Unicode Columns）
</translation>
    </message>
    <message>
        <source>Keys (others are ignored, or in an ODBC string left to the driver):
  Provider             the database, as above
  Data Source          also Server, Address or Addr: the server, or SQLite&apos;s FILE
  Initial Catalog      also Database
  User ID              also UID or User
  Password             also PWD; or OSMERIN_PASSWORD
  Connect Timeout=S    also Connection Timeout, and Timeout but in an ODBC string:
                       how long the login may take (default 15)
  Command Timeout=S    how long a statement waits for the server, or SQLite for a
                       locked file (default 30, 0 = no limit)
  Timeout=S            in an ODBC string: the driver&apos;s statement time-out, as
                       Command Timeout
  Batch Inserts=False  SQL Server: every insert on its own, not 1,000 a request
  Unicode Columns=True SQL Server: nvarchar columns and N&apos;...&apos; values (below)
  Integrated Security=SSPI, Trusted_Connection=yes
                       refused: Windows logins are not available here
</source>
        <translation>键（其他键被忽略，在 ODBC 字符串中则留给驱动）：
  Provider             数据库，见上
  Data Source          也可写 Server、Address 或 Addr：服务器，或 SQLite 的文件
  Initial Catalog      也可写 Database
  User ID              也可写 UID 或 User
  Password             也可写 PWD；或用 OSMERIN_PASSWORD
  Connect Timeout=S    也可写 Connection Timeout，ODBC 字符串之外也可写 Timeout：
                       登录最多可用的秒数（默认 15）
  Command Timeout=S    一条语句等待服务器的秒数，或 SQLite 等待被锁文件的秒数
                       （默认 30，0 = 不限）
  Timeout=S            在 ODBC 字符串中：驱动自己的语句超时，同 Command Timeout
  Batch Inserts=False  SQL Server：每条 insert 单独发送，而不是每次请求 1,000 条
  Unicode Columns=True SQL Server：nvarchar 列和 N&apos;...&apos; 值（见下）
  Integrated Security=SSPI, Trusted_Connection=yes
                       不接受：这里不能使用 Windows 登录
</translation>
    </message>
    <message>
        <source>Before its first statement an import asks SQL Server for the code page of the
database&apos;s collation; when some value holds characters that code page lacks
(which the server would store as &quot;?&quot;), nothing is sent and the import names the
first such value. Unicode Columns=True stores them intact.
</source>
        <translation>导入在第一条语句之前向 SQL Server 询问数据库排序规则的代码页；若有值含有该代码页
没有的字符（服务器会把它们存为“?”），则不发送任何语句，并指出第一个这样的值。
Unicode Columns=True 可原样存放这些字符。
</translation>
    </message>
    <message>
        <source>The language: English when the preferred language of the locale (LANGUAGE,
LC_ALL, LC_MESSAGES, LANG) is English, Chinese otherwise; OSMERIN_LANG=en or
zh_CN, or the key UI/Language of the settings file, chooses it instead.
</source>
        <translation>语言：区域设置（LANGUAGE、LC_ALL、LC_MESSAGES、LANG）首选的语言为英语时使用英语，
否则使用中文；OSMERIN_LANG=en 或 zh_CN，或设置文件中的键 UI/Language，可另行指定。
</translation>
    </message>
    <message>
        <source>importing: %1%</source>
        <translation>正在导入：%1%</translation>
    </message>
    <message>
        <source>loading %1: %2%</source>
        <translation>正在载入 %1：%2%</translation>
    </message>
    <message>
        <source>importing: done</source>
        <translation>导入：完成</translation>
    </message>
    <message>
        <source>importing: cancelled</source>
        <translation>导入：已取消</translation>
    </message>
    <message>
        <source>importing: failed</source>
        <translation>导入：失败</translation>
    </message>
    <message>
        <source>loading %1: done</source>
        <translation>载入 %1：完成</translation>
    </message>
    <message>
        <source>loading %1: cancelled</source>
        <translation>载入 %1：已取消</translation>
    </message>
    <message>
        <source>loading %1: failed</source>
        <translation>载入 %1：失败</translation>
    </message>
    <message>
        <source>Cancelled: %1 was not loaded to its end, and nothing was imported.</source>
        <translation>已取消：%1 未载入完毕，未导入任何内容。</translation>
    </message>
    <message>
        <source>Try &apos;osmerin-cli --help&apos;.</source>
        <translation>请运行 &apos;osmerin-cli --help&apos; 查看用法。</translation>
    </message>
    <message>
        <source>warning: the settings file %1 holds a password and other users can read it; make it private with: chmod 600 %1</source>
        <translation>警告：设置文件 %1 含有密码，而其他用户可以读取它；请用以下命令使其仅本人可读：chmod 600 %1</translation>
    </message>
    <message>
        <source>the connection setting (from %1) is not valid: %2</source>
        <translation>连接设置（来自 %1）无效：%2</translation>
    </message>
    <message>
        <source>importing into %1 (setting from %2, password from the keyring)</source>
        <translation>正在导入 %1（设置来自 %2，密码来自密钥环）</translation>
    </message>
    <message>
        <source>importing into %1 (setting from %2)</source>
        <translation>正在导入 %1（设置来自 %2）</translation>
    </message>
    <message>
        <source>stopped: %1</source>
        <translation>已停止：%1</translation>
    </message>
    <message>
        <source>tree, sql and import take --nested (with or without --attributes): a record inside
a record keeps its own table instead of becoming a column of the outer one. Every
table gets a first column #ROW, the record&apos;s number (1, 2, 3... in the files&apos;
order, counted over the elements of its name), and a table whose records sit inside
elements named like table P a column P#ROW holding that element&apos;s number, so that
its rows join the rows of ZP_P on P#ROW = #ROW.
</source>
        <translation>tree、sql 和 import 接受 --nested（可与 --attributes 同用）：记录中的记录保留自己的表，
而不是成为外层记录的列。每个表的第一列为 #ROW，即记录的编号（按文件的顺序 1、2、3……，
在同名元素中计数）；记录位于与表 P 同名的元素之中的表，另有一列 P#ROW，存放该元素的
编号，因此它的行可以按 P#ROW = #ROW 与 ZP_P 的行连接。
</translation>
    </message>
    <message>
        <source>A FILE is an XML file, one compressed with gzip, xz, bzip2 or zstd, or a zip or
tar archive (compressed or not), whose members named *.xml load one after
another in the archive&apos;s order; other members are skipped, and the import&apos;s
summary names them. The first bytes tell which it is, not the name. A damaged
archive or stream is refused with the reason, as a malformed file is. The FILE
- reads standard input, compressed or not, once.
</source>
        <translation>文件可以是 XML 文件、用 gzip、xz、bzip2 或 zstd 压缩的 XML 文件，或者 zip 或 tar 压缩包
（压缩或不压缩），压缩包中名为 *.xml 的成员按压缩包中的顺序依次载入；其他成员被跳过，
导入的摘要会列出它们。文件是哪一种由开头的字节决定，而不是由文件名决定。损坏的压缩包
或压缩流会被拒绝并给出原因，与格式不正确的文件一样。文件 - 读取标准输入（压缩或不压缩），
只能读取一次。
</translation>
    </message>
    <message>
        <source>  --summary            print only the number of nodes of each role
</source>
        <translation>  --summary            只打印每种角色的节点数
</translation>
    </message>
    <message>
        <source>  --connection STRING  the connection setting (its forms and keys:
                       osmerin-cli --help)
</source>
        <translation>  --connection 设置    连接设置（它的形式和键见 osmerin-cli --help）
</translation>
    </message>
    <message>
        <source>  --dialect NAME       the database whose statements are printed:
                       sqlserver (the default), postgresql, mariadb or
                       sqlite; all but sqlserver end each with a line &quot;;&quot;
</source>
        <translation>  --dialect 名称       打印哪种数据库的语句：sqlserver（默认）、postgresql、
                       mariadb 或 sqlite；除 sqlserver 外每条语句之后一行 &quot;;&quot;
</translation>
    </message>
    <message>
        <source>%1: the option --dialect needs the database after it: sqlserver, postgresql, mariadb or sqlite.</source>
        <translation>%1：选项 --dialect 之后需要给出数据库：sqlserver、postgresql、mariadb 或 sqlite。</translation>
    </message>
    <message>
        <source>%1: the option --dialect takes sqlserver, postgresql, mariadb or sqlite, not %2.</source>
        <translation>%1：选项 --dialect 只接受 sqlserver、postgresql、mariadb 或 sqlite，不接受 %2。</translation>
    </message>
    <message>
        <source>A FILE is an XML file, compressed or not, or a zip or tar archive of XML
files; - reads standard input.
</source>
        <translation>文件可以是 XML 文件（压缩或不压缩），或 XML 文件的 zip 或 tar 压缩包；- 读取标准输入。
</translation>
    </message>
    <message>
        <source>The connection setting, strongest first: --connection, the environment
variable OSMERIN_CONNECTION, the key Qry_My/ConnectionString of the
settings file ~/.config/Osmerin/Osmerin.ini (its value in double quotes),
the built-in default (SQL Server on localhost).
</source>
        <translation>连接设置，优先级从高到低：--connection、环境变量 OSMERIN_CONNECTION、设置文件
~/.config/Osmerin/Osmerin.ini 中的键 Qry_My/ConnectionString（值用双引号引起）、
内置默认值（本机的 SQL Server）。
</translation>
    </message>
    <message>
        <source>Exit status: 0 when the statements were printed; 1 when a file did
not load or the connection setting is not valid; 2 when the command
line is wrong; 130 or 143 when stopped by SIGINT or SIGTERM.
</source>
        <translation>退出码：语句已打印时为 0；有文件未能载入或连接设置无效时为 1；
命令行有误时为 2；被 SIGINT 或 SIGTERM 停止时为 130 或 143。
</translation>
    </message>
    <message>
        <source>Exit status: 0 when the tree was printed; 1 when a file did not load;
2 when the command line is wrong; 130 or 143 when stopped by SIGINT
or SIGTERM.
</source>
        <translation>退出码：树已打印时为 0；有文件未能载入时为 1；命令行有误时为 2；
被 SIGINT 或 SIGTERM 停止时为 130 或 143。
</translation>
    </message>
    <message>
        <source>Cancelled: %1 was not loaded to its end, and no tree was printed.</source>
        <translation>已取消：%1 未载入完毕，未打印树。</translation>
    </message>
    <message>
        <source>Cancelled: %1 was not read to its end, and no statement was printed.</source>
        <translation>已取消：%1 未读取完毕，未打印任何语句。</translation>
    </message>
    <message>
        <source>Try &apos;osmerin-cli %1 --help&apos;.</source>
        <translation>请运行 &apos;osmerin-cli %1 --help&apos; 查看它的用法。</translation>
    </message>
    <message>
        <source>%1: the option --connection needs the connection setting after it (--connection STRING).</source>
        <translation>%1：选项 --connection 后面需要连接设置（--connection 设置）。</translation>
    </message>
    <message>
        <source>%1 does not take the option %2.</source>
        <translation>%1 不接受选项 %2。</translation>
    </message>
    <message>
        <source>%1 needs at least one FILE to read: an XML file, or - for standard input.</source>
        <translation>%1 至少需要一个要读取的文件：XML 文件，或表示标准输入的 -。</translation>
    </message>
    <message>
        <source>%1 can read standard input (-) only once: name - once.</source>
        <translation>%1 只能读取一次标准输入（-）：- 只能出现一次。</translation>
    </message>
    <message>
        <source>In the settings file the value must be in double quotes: ConnectionString=&quot;...&quot;.</source>
        <translation>在设置文件中，值必须用双引号引起：ConnectionString=&quot;...&quot;。</translation>
    </message>
    <message>
        <source>The setting&apos;s forms and keys: osmerin-cli --help.</source>
        <translation>设置的形式和键见 osmerin-cli --help。</translation>
    </message>
    <message>
        <source>Check that these are the files meant; records that keep their fields in attributes become tables with --attributes.</source>
        <translation>请确认文件是否正确；字段写在属性中的记录，加上 --attributes 后会成为表。</translation>
    </message>
    <message>
        <source>tree, sql and import take --keep-slashes: an element text that holds &quot;//&quot; (a web
address, say) loads like any other text. Without it the load&apos;s rule leaves such a
text out of the tree, so its field stays empty, and the import&apos;s summary counts
them. Attribute values are never left out.
</source>
        <translation>tree、sql 和 import 接受 --keep-slashes：含有“//”的元素文本（例如网址）像其他文本一样载入。
不加此选项时，载入规则不把这样的文本放入树中，其字段为空，导入的摘要会统计它们。
属性值从不被略去。
</translation>
    </message>
    <message>
        <source>Usage: osmerin-cli tree [--summary] [--attributes] [--nested] [--keep-slashes]
       [--] FILE...

Loads the files at the top level of one tree, one after the other, and
prints the tree in pre-order: two spaces per depth, the role digit
(0 element, 1 table, 2 column, 3 value), the label.
</source>
        <translation>用法：osmerin-cli tree [--summary] [--attributes] [--nested] [--keep-slashes]
       [--] 文件...

把文件依次载入同一棵树的顶层，按先序打印树：每层缩进两个空格，
然后是角色数字（0 元素，1 表，2 列，3 值）和标签。
</translation>
    </message>
    <message>
        <source>Usage: osmerin-cli sql [--attributes] [--nested] [--keep-slashes]
       [--connection STRING] [--dialect NAME] [--mode MODE] [--key KEY]
       [--] FILE...

Prints the statements an import would send to SQL Server, each followed
by a line GO (a script sqlcmd can run). Connects to nothing, but follows
the setting&apos;s key Unicode Columns=True (nvarchar columns, N&apos;...&apos; values).
</source>
        <translation>用法：osmerin-cli sql [--attributes] [--nested] [--keep-slashes]
       [--connection 设置] [--dialect 名称] [--mode 模式] [--key 键]
       [--] 文件...

打印导入时会发给 SQL Server 的语句，每条之后一行 GO（sqlcmd 可以运行的脚本）。
不连接任何数据库，但遵从设置中的 Unicode Columns=True（nvarchar 列，N&apos;...&apos; 值）。
</translation>
    </message>
    <message>
        <source>  --attributes         attributes become fields: columns @NAME
  --nested             records inside records keep tables of their own,
                       numbered (#ROW) and linked (P#ROW)
  --keep-slashes       texts holding &quot;//&quot; (web addresses) load like any
                       other text, instead of being left out
  --help               show this text
  --                   ends the options: what follows it are FILEs
</source>
        <translation>  --attributes         属性也成为字段：列 @名称
  --nested             记录中的记录保留自己的表，带编号（#ROW）和链接（P#ROW）
  --keep-slashes       含有“//”的文本（如网址）像其他文本一样载入，而不被略去
  --help               显示本说明
  --                   结束选项：其后的都是文件
</translation>
    </message>
    <message>
        <source>import: the option --rejects needs the file to write after it (--rejects FILE).</source>
        <translation>import：选项 --rejects 后面需要要写入的文件（--rejects 文件）。</translation>
    </message>
    <message>
        <source>import: the option --report takes json (--report json).</source>
        <translation>import：选项 --report 只接受 json（--report json）。</translation>
    </message>
    <message>
        <source>the list of refused rows %1 cannot be written: %2; nothing was imported</source>
        <translation>无法写入被拒绝记录的列表 %1：%2；未导入任何内容</translation>
    </message>
    <message>
        <source>the list of refused rows %1 could not be written to its end</source>
        <translation>被拒绝记录的列表 %1 未能完整写入</translation>
    </message>
    <message>
        <source>Exit status: 0 when the work was done (for import, everything was imported); 1
when nothing changed: a file did not load, the connection setting is not valid,
the files hold no table, the import could not connect, or it stopped and nothing
of it stays; 3 when import imported part: rows or tables were refused, or it
stopped part way (the connection lost, the database unable to go on) with rows
kept; 2 when the command line is wrong; 130 or 143 when stopped by SIGINT or
SIGTERM (a statement waiting on the database, for a lock say, is interrupted).
</source>
        <translation>退出码：工作完成时为 0（对于 import，全部内容都已导入）；没有任何改变时为 1：有文件未能载入、
连接设置无效、文件中没有表、导入无法连接数据库，或导入停止且没有留下任何内容；import 只导入了
一部分时为 3：有记录或表被拒绝，或导入中途停止（连接中断、数据库无法继续）而已有记录留下；
命令行有误时为 2；被 SIGINT 或 SIGTERM 停止时为 130 或 143（正在等待数据库的语句，例如等待锁的语句，会被中断）。
</translation>
    </message>
    <message>
        <source>  --rejects FILE       write every row the database refused (or did not
                       get, its table not made) to FILE as CSV: a header
                       table,row,error and the rows&apos; column names, then
                       one line per row (its table, its number among the
                       table&apos;s rows in the files, the database&apos;s words,
                       its values as read); FILE is made before anything
                       is imported
  --report json        print the summary as JSON (also --json): the
                       target, per table what was done and the rows kept,
                       the refused rows by cause, the values left out by
                       cause with their places, the exit status
  --quiet              print nothing but errors (also -q)
  --verbose            say where the import goes (&quot;importing into ...&quot;)
                       even when standard error is no terminal (also -v)
</source>
        <translation>  --rejects 文件       把数据库拒绝的每条记录（或因其表未能建立而未发送的记录）以 CSV
                       写入该文件：表头为 table,row,error 和这些记录的列名，然后每条
                       记录一行（它的表、它在文件中为该表的第几条记录、数据库的原话、
                       读到的各个值）；该文件在导入任何内容之前就会建立
  --report json        以 JSON 打印导入摘要（也可写 --json）：目标、每个表做了什么及
                       保留的记录数、按原因分的被拒绝记录、按原因分的未导入的值及其位置、
                       退出码
  --quiet              除错误外什么都不打印（也可写 -q）
  --verbose            即使标准错误不是终端，也说明导入到哪里（“正在导入 ...”）
                       （也可写 -v）
</translation>
    </message>
    <message>
        <source>Exit status: 0 when everything was imported; 1 when nothing changed:
a file did not load, the connection setting is not valid or FILE of
--rejects cannot be written, the files hold no table, the import could
not connect, or it stopped and nothing of it stays; 3 when part was
imported: rows or tables were refused, or the import stopped part way
(the connection lost, the database unable to go on) with rows kept; 2
when the command line is wrong; 130 or 143 when stopped by SIGINT or
SIGTERM.
</source>
        <translation>退出码：全部内容都已导入时为 0；没有任何改变时为 1：有文件未能载入、连接设置无效或
--rejects 的文件无法写入、文件中没有表、导入无法连接数据库，或导入停止且没有留下任何内容；
只导入了一部分时为 3：有记录或表被拒绝，或导入中途停止（连接中断、数据库无法继续）而已有
记录留下；命令行有误时为 2；被 SIGINT 或 SIGTERM 停止时为 130 或 143。
</translation>
    </message>
    <message>
        <source>the list of refused rows %1 would overwrite %2, which the import reads or writes; nothing was imported</source>
        <translation>被拒绝记录的列表 %1 会覆盖导入要读取或写入的 %2；未导入任何内容</translation>
    </message>
    <message>
        <source>  --columns POLICY     the columns&apos; types: fixed (the default: varchar(150),
                       text for FAMILY and INQUIRY), fit (each varchar as
                       long as its longest value, the database&apos;s large
                       text type beyond its longest varchar) or typed
                       (integer, big integer, decimal, date, date-time or
                       boolean where every value of the column is one, as
                       written, else text as with fit)
</source>
        <translation>  --columns 策略       列的类型：fixed（默认：varchar(150)，FAMILY 和 INQUIRY 为 text）、
                       fit（每个 varchar 与该列最长的值一样长，超出数据库最长的
                       varchar 时用其大文本类型）或 typed（列的每个值都原样是整数、
                       大整数、小数、日期、日期时间或布尔值时用该类型，否则与 fit
                       一样用文本）
</translation>
    </message>
    <message>
        <source>%1: the option --columns needs the column policy after it: fixed, fit or typed.</source>
        <translation>%1：选项 --columns 后面需要列策略：fixed、fit 或 typed。</translation>
    </message>
    <message>
        <source>%1: the option --columns takes fixed, fit or typed, not %2.</source>
        <translation>%1：选项 --columns 接受 fixed、fit 或 typed，而不是 %2。</translation>
    </message>
    <message>
        <source>Usage: osmerin-cli import [--attributes] [--nested] [--keep-slashes]
       [--connection STRING] [--rejects FILE] [--report json] [--quiet]
       [--verbose] [--mode MODE] [--key KEY] [--] FILE...

Loads the files and imports them into the database of the connection
setting: one table ZP_&lt;NAME&gt; per record element, dropped and made anew,
one row per record. Prints how many tables were created and rows
inserted, which statements the database refused, and which values
reached no row.
</source>
        <translation>用法：osmerin-cli import [--attributes] [--nested] [--keep-slashes]
       [--connection 设置] [--rejects 文件] [--report json] [--quiet]
       [--verbose] [--mode 模式] [--key 键] [--] 文件...

载入文件并导入连接设置所指的数据库：每种记录元素一个表 ZP_&lt;名称&gt;（先删除再重建），
每条记录一行。打印创建了多少个表、插入了多少条记录、数据库拒绝了哪些语句，
以及哪些值没有进入任何一行。
</translation>
    </message>
    <message>
        <source>  --mode MODE          what becomes of a table that is there (above the
                       settings file&apos;s key Import/Mode):
                       replace (the default) drops it and makes it anew;
                       append keeps it and its rows and adds the columns
                       it lacks; truncate keeps it, deletes its rows and
                       adds the columns it lacks; upsert keeps it, adds
                       the columns it lacks, and a row whose key is
                       there replaces that row, the others are inserted
</source>
        <translation>  --mode 模式          已有的表如何处理（优先于设置文件的 Import/Mode 键）：
                       replace（默认）删除后重建；append 保留表和其中的记录，
                       补上缺少的列；truncate 保留表，删除其中的记录，
                       补上缺少的列；upsert 保留表，补上缺少的列，键已存在的
                       记录替换该行，其余的插入
</translation>
    </message>
    <message>
        <source>  --key KEY            the upsert&apos;s key (above the key Import/Key):
                       COLUMN[,COLUMN] for every table, or
                       ZP_TABLE=COLUMN[,COLUMN] for one (--key again,
                       or &quot;;&quot; between them, for more)
</source>
        <translation>  --key 键             upsert 模式的键（优先于 Import/Key 键）：
                       列[,列] 用于所有表，或 ZP_表=列[,列] 用于一个表
                       （多个表时再给 --key，或用“;”分隔）
</translation>
    </message>
    <message>
        <source>%1: the option --mode needs the mode after it: replace, append, truncate or upsert.</source>
        <translation>%1：选项 --mode 后面需要给出模式：replace、append、truncate 或 upsert。</translation>
    </message>
    <message>
        <source>  --mode MODE          the statements of an import in that mode (as for
                       import: replace, the default, append, truncate or
                       upsert); but for replace, those it sends where a
                       table is there: its create, which the table
                       refuses, the columns it lacks (SQLite: each column,
                       refused where it has it), the delete, the rows
  --key KEY            the upsert&apos;s key, as for import
</source>
        <translation>  --mode 模式          该导入模式的语句（同 import：replace（默认）、append、
                       truncate 或 upsert）；除 replace 外，是表已存在时
                       导入发送的语句：建表语句（已有的表会拒绝它）、
                       表缺少的列（SQLite：每一列，已有的列会拒绝）、
                       删除语句、各行
  --key 键             upsert 模式的键，同 import
</translation>
    </message>
    <message>
        <source>sql: the upsert mode needs the key of the rows: --key COLUMN[,COLUMN] (or ZP_TABLE=COLUMN[,COLUMN]).</source>
        <translation>sql：upsert 模式需要记录的键：--key 列[,列]（或 ZP_表=列[,列]）。</translation>
    </message>
    <message>
        <source>%1: the option --mode takes replace, append, truncate or upsert, not %2.</source>
        <translation>%1：选项 --mode 只接受 replace、append、truncate 或 upsert，不接受 %2。</translation>
    </message>
    <message>
        <source>%1: the option --key needs the key&apos;s columns after it: COLUMN[,COLUMN] or ZP_TABLE=COLUMN[,COLUMN].</source>
        <translation>%1：选项 --key 后面需要给出键的列：列[,列] 或 ZP_表=列[,列]。</translation>
    </message>
    <message>
        <source>%1: the option --key takes COLUMN[,COLUMN] or ZP_TABLE=COLUMN[,COLUMN], not %2.</source>
        <translation>%1：选项 --key 只接受 列[,列] 或 ZP_表=列[,列]，不接受 %2。</translation>
    </message>
    <message>
        <source>the key %1 of the settings file %2 names the import mode %3, which is none of replace, append, truncate or upsert; nothing was imported.</source>
        <translation>设置文件 %2 的键 %1 指定的导入模式 %3 不是 replace、append、truncate、upsert 之一；没有导入任何内容。</translation>
    </message>
    <message>
        <source>the key %1 of the settings file %2 is %3, which is no key (COLUMN[,COLUMN] or ZP_TABLE=COLUMN[,COLUMN]); nothing was imported.</source>
        <translation>设置文件 %2 的键 %1 的值 %3 不是有效的键（列[,列] 或 ZP_表=列[,列]）；没有导入任何内容。</translation>
    </message>
    <message>
        <source>import: the upsert mode needs the key of the rows: --key COLUMN[,COLUMN] (or ZP_TABLE=COLUMN[,COLUMN]), or the settings file&apos;s key Import/Key.</source>
        <translation>import：upsert 模式需要记录的键：--key 列[,列]（或 ZP_表=列[,列]），或设置文件的 Import/Key 键。</translation>
    </message>
    <message>
        <source>Commands:
  tree FILE...         load the files at the top level and print the tree in
                       pre-order: two spaces per depth, the role digit, the label
  tree --summary FILE...  print only the number of nodes of each role
  sql FILE... [--connection STRING] [--dialect NAME]
                       print the statements an import would send to SQL Server,
                       each followed by a line GO (a script sqlcmd can run), or
                       with --dialect postgresql, mariadb or sqlite those that
                       database&apos;s import would run, each followed by a line &quot;;&quot;;
                       connects to nothing, but follows the setting&apos;s key
                       Unicode Columns=True (nvarchar columns, N&apos;...&apos; values)
  import FILE... [--connection STRING] [--rejects FILE] [--report json]
                       [--quiet] [--verbose]
                       load the files and import them into the database; prints
                       what was created, inserted and refused (as JSON with
                       --report json), and lists the refused rows in a CSV file
                       with --rejects
  plan FILE... [--connection STRING] [--columns POLICY]
                       print what import would make, changing nothing: per
                       table its columns (type, longest value), its rows
                       counted, its first rows, and the values no table takes
  COMMAND --help       show the usage of one command
  --help               show this text
  --version            show the version

-- ends the options: what follows it are FILEs, even when they begin with -.
</source>
        <translation>命令：
  tree 文件...         把文件载入顶层，按先序打印树：每层缩进两个空格，
                       然后是角色数字和标签
  tree --summary 文件...  只打印每种角色的节点数
  sql 文件... [--connection 设置] [--dialect 名称]
                       打印导入时会发给 SQL Server 的语句，每条之后一行 GO
                       （sqlcmd 可以运行的脚本）；加 --dialect postgresql、mariadb
                       或 sqlite 时打印导入该数据库时会执行的语句，每条之后一行
                       &quot;;&quot;；不连接任何数据库，但遵从设置中的
                       Unicode Columns=True（nvarchar 列，N&apos;...&apos; 值）
  import 文件... [--connection 设置] [--rejects 文件] [--report json]
                       [--quiet] [--verbose]
                       载入文件并导入数据库；打印创建、插入和被拒绝的内容（加
                       --report json 时为 JSON），加 --rejects 时把被拒绝的记录
                       写入一个 CSV 文件
  plan 文件... [--connection 设置] [--columns 策略]
                       打印 import 会建立的内容，不做任何更改：每个表的列
                       （类型、最长值）、行数、前几行，以及没有进入任何表的值
  命令 --help          显示一个命令的用法
  --help               显示本说明
  --version            显示版本

-- 结束选项：其后的都是文件，即使以 - 开头。
</translation>
    </message>
    <message>
        <source>  --tables LIST        write only these tables, named with ZP_ or without and
                       separated by commas (--tables ZP_A,ZP_B)
  --skip-tables LIST   write every table but these; a name the files have
                       no table of is an error before anything is sent
</source>
        <translation>  --tables 列表        只写入这些表，名称带不带 ZP_ 均可，以逗号分隔
                       （--tables ZP_A,ZP_B）
  --skip-tables 列表   写入除这些表以外的所有表；文件中没有的表名是错误，
                       在发送任何内容之前报告
</translation>
    </message>
    <message>
        <source>Exit status: 0 when the plan was printed; 1 when a file did not
load, the connection setting is not valid or the files hold no
table; 2 when the command line is wrong; 130 or 143 when stopped by
SIGINT or SIGTERM.
</source>
        <translation>退出状态：打印了计划时为 0；文件未能载入、连接设置无效或文件中没有表时为 1；
命令行有误时为 2；被 SIGINT 或 SIGTERM 停止时为 130 或 143。
</translation>
    </message>
    <message>
        <source>Cancelled: %1 was not read to its end, and no plan was printed.</source>
        <translation>已取消：%1 没有读到结尾，没有打印计划。</translation>
    </message>
    <message>
        <source>%1: the option %2 needs the tables after it, separated by commas (%2 ZP_A,ZP_B).</source>
        <translation>%1：选项 %2 后面需要以逗号分隔的表名（%2 ZP_A,ZP_B）。</translation>
    </message>
    <message>
        <source>%1: the option %2 takes table names separated by commas, and &quot;%3&quot; holds an empty one.</source>
        <translation>%1：选项 %2 接受以逗号分隔的表名，而“%3”中有一个空名称。</translation>
    </message>
    <message>
        <source>, </source>
        <comment>between the names of a list</comment>
        <translation>、</translation>
    </message>
    <message numerus="yes">
        <source>%1: the files have no table %2; their tables are %3.</source>
        <translation>
            <numerusform>%1：文件中没有表 %2；文件中的表有 %3。</numerusform>
        </translation>
    </message>
    <message>
        <source>no command given: the commands are tree, sql, import and plan.</source>
        <translation>没有给出命令：命令有 tree、sql、import 和 plan。</translation>
    </message>
    <message>
        <source>there is no command %1: the commands are tree, sql, import and plan.</source>
        <translation>没有命令 %1：命令有 tree、sql、import 和 plan。</translation>
    </message>
    <message>
        <source>Usage: osmerin-cli plan [--attributes] [--nested] [--keep-slashes]
       [--connection STRING] [--columns POLICY] [--] FILE...

Reads the files as import would and prints what it would make, changing
nothing: per table ZP_&lt;NAME&gt; its columns (each with its type as the
database of the connection setting would get it, and its longest value in
characters), its rows counted and its first 5 rows; then the values no
table takes, by cause. With --connection, also what the target holds of
each table (its columns and rows) and what the import would do to it
(--mode and --key as for import), asked without changing anything: an
SQLite file opened read-only, PostgreSQL and MariaDB on a connection of
its own in a read-only transaction, SQL Server on one by queries. The plan
is the import itself run into a target that writes nothing, so the two
never disagree.
</source>
        <translation>用法：osmerin-cli plan [--attributes] [--nested] [--keep-slashes]
       [--connection 设置] [--columns 策略] [--] 文件...

像 import 那样读取文件，打印导入会建立的内容，不做任何更改：每个表 ZP_&lt;名称&gt; 的列
（每列的类型按连接设置所指的数据库写出，以及最长值的字符数）、行数和前 5 行；
然后按原因列出没有进入任何表的值。加 --connection 时，还说明目标中每个表现有的内容
（它的列和行数），以及导入会对它做什么（--mode 和 --key 同 import），询问时不做任何
更改：SQLite 文件以只读方式打开，PostgreSQL 和 MariaDB 用单独的连接在只读事务中询问，
SQL Server 用单独的连接只以查询询问。
计划就是导入本身，只是写入一个什么都不写的目标，所以两者不会不一致。
</translation>
    </message>
    <message>
        <source>  --threads N          parse each file on up to N threads (above the
                       settings file&apos;s key Import/Threads; 1 to %1, the
                       default %2, never more than the machine&apos;s cores
                       less one): a file whose records stand under its
                       root is cut between them, with the same result as
                       on one thread
</source>
        <translation>  --threads N          每个文件最多用 N 个线程解析（优先于设置文件的
                       Import/Threads 键；1 到 %1，默认为 %2，但不超过本机
                       核心数减一）：记录都在根元素下的文件在记录之间切开，
                       结果与单线程相同
</translation>
    </message>
    <message>
        <source>%1: the option --threads needs the number of threads after it, from 1 to %2.</source>
        <translation>%1：选项 --threads 后面需要线程数，从 1 到 %2。</translation>
    </message>
    <message>
        <source>%1: the option --threads takes a number of threads from 1 to %2, not %3.</source>
        <translation>%1：选项 --threads 接受从 1 到 %2 的线程数，而不是 %3。</translation>
    </message>
    <message>
        <source>the key %1 of the settings file %2 is %3, which is no number of threads from 1 to %4; nothing was read.</source>
        <translation>设置文件 %2 的键 %1 为 %3，不是从 1 到 %4 的线程数；没有读取任何文件。</translation>
    </message>
</context>
<context>
    <name>Connection</name>
    <message>
        <source>the folder %1 does not exist</source>
        <translation>文件夹 %1 不存在</translation>
    </message>
    <message>
        <source>the folder %1 cannot be written</source>
        <translation>文件夹 %1 不可写入</translation>
    </message>
    <message>
        <source>the rows were not to stay</source>
        <translation>这些记录不应保留</translation>
    </message>
    <message>
        <source>the server asked for a file other than the import&apos;s rows</source>
        <translation>服务器要求的文件不是本次导入的记录</translation>
    </message>
    <message>
        <source>unknown database error</source>
        <comment>the database gave no text</comment>
        <translation>未知的数据库错误</translation>
    </message>
    <message numerus="yes">
        <source>the server gave no answer within %n s (Command Timeout): %1</source>
        <translation>
            <numerusform>服务器在 %n 秒内没有回答（Command Timeout）：%1</numerusform>
        </translation>
    </message>
    <message>
        <source>the connection to %1 was lost: %2</source>
        <translation>与 %1 的连接已中断：%2</translation>
    </message>
    <message>
        <source>the connection was closed</source>
        <translation>连接已关闭</translation>
    </message>
    <message>
        <source>(invalid connection setting)</source>
        <translation>（无效的连接设置）</translation>
    </message>
    <message>
        <source>the connection setting is not valid: %1</source>
        <translation>连接设置无效：%1</translation>
    </message>
    <message>
        <source>the Qt %1 driver is not installed (Debian package %2)</source>
        <translation>Qt 的 %1 驱动没有安装（Debian 软件包 %2）</translation>
    </message>
    <message>
        <source>cannot connect to %1: %2</source>
        <translation>无法连接 %1：%2</translation>
    </message>
    <message>
        <source>cannot prepare the session on %1: %2</source>
        <translation>无法在 %1 上准备会话：%2</translation>
    </message>
    <message>
        <source>invalid ODBC statement handle</source>
        <translation>无效的 ODBC 语句句柄</translation>
    </message>
    <message>
        <source>the server did not answer this statement of a batch on its own, so whether its row was stored is not known; import with Batch Inserts=False</source>
        <translation>服务器没有单独回答批次中的这条语句，因此无法得知该记录是否已存入；请用 Batch Inserts=False 导入</translation>
    </message>
    <message>
        <source>the server gave no code page for the database&apos;s collation</source>
        <translation>服务器没有给出数据库排序规则的代码页</translation>
    </message>
    <message>
        <source>the database stayed locked by another connection: %1</source>
        <translation>数据库一直被另一个连接锁定：%1</translation>
    </message>
    <message numerus="yes">
        <source>the database stayed locked by another connection for %n s (Command Timeout): %1</source>
        <translation>
            <numerusform>数据库被另一个连接锁定了 %n 秒（Command Timeout）：%1</numerusform>
        </translation>
    </message>
    <message>
        <source>another import holds table %1 until it ends (the server&apos;s connection %2), so this import leaves the table to it: import the file again once the other import has finished</source>
        <translation>另一个导入正占用表 %1，直到它结束为止（服务器上的连接 %2），因此本次导入不写入该表：请在另一个导入结束后再导入此文件</translation>
    </message>
    <message>
        <source>the row is about %1 bytes (column %2 alone holds %3), more than the server takes in one request (its max_allowed_packet, %4 bytes), so it was not sent: the server would have ended the session; to import it, raise max_allowed_packet on the server</source>
        <translation>该记录约 %1 字节（仅列 %2 就有 %3 字节），超过服务器一次请求所能接收的大小（其 max_allowed_packet 为 %4 字节），因此未发送：否则服务器会断开会话；要导入它，请在服务器上调大 max_allowed_packet</translation>
    </message>
    <message>
        <source>%1 (MariaDB keeps at most %2 bytes of a row outside its text columns, and a varchar(150) column takes %3 of them in utf8mb4, so a table takes at most %4 such columns; this one would have %5 columns: leave fields out of this record, or import it into PostgreSQL or SQLite, which take more columns)</source>
        <translation>%1（MariaDB 中一条记录在文本列以外最多占 %2 字节，而 utf8mb4 下每个 varchar(150) 列占其中 %3 字节，所以一个表最多只能有 %4 个这样的列；此表将有 %5 列：请从该记录中去掉一些字段，或导入到可容纳更多列的 PostgreSQL 或 SQLite）</translation>
    </message>
    <message>
        <source>the value of column %1 in row %2 of ZP_%3 is %4 bytes long, more than SQLite takes (%5 bytes): %6</source>
        <translation>表 ZP_%3 第 %2 行的列 %1 的值长 %4 字节，超过了 SQLite 能接受的长度（%5 字节）：%6</translation>
    </message>
    <message>
        <source>the value of column %1 is %2 bytes long, more than %3 sends as one value (%4 bytes)</source>
        <translation>列 %1 的值长 %2 字节，超过了 %3 一次能发送的单个值的长度（%4 字节）</translation>
    </message>
    <message>
        <source>the statement is %1 characters long, more than ODBC sends as one statement (%2)</source>
        <translation>该语句长 %1 个字符，超过了 ODBC 一次能发送的单条语句的长度（%2 个字符）</translation>
    </message>
    <message>
        <source>table ZP_%1 has no unique index of exactly its key&apos;s columns (%2), without which MariaDB&apos;s upsert inserts every row</source>
        <translation>表 ZP_%1 没有恰好由其键的列（%2）组成的唯一索引，没有它 MariaDB 的 upsert 会把每一行都插入</translation>
    </message>
</context>
<context>
    <name>DesktopEntry</name>
    <message>
        <source>Osmerin XML to Database Importer</source>
        <translation>Osmerin XML数据库导入工具</translation>
    </message>
    <message>
        <source>XML to database importer</source>
        <translation>XML数据库导入工具</translation>
    </message>
    <message>
        <source>Load XML files as a tree of records and import them into SQL Server, PostgreSQL, MariaDB or SQLite</source>
        <translation>把XML文件载入为记录树，并导入SQL Server、PostgreSQL、MariaDB或SQLite数据库</translation>
    </message>
    <message>
        <source>Osmerin;XML;database;import;SQL Server;PostgreSQL;MariaDB;MySQL;SQLite;</source>
        <translation>Osmerin;XML;数据库;导入;SQL Server;PostgreSQL;MariaDB;MySQL;SQLite;</translation>
    </message>
</context>
<context>
    <name>Import</name>
    <message>
        <source>the table name %1 is longer than 63 bytes, the longest name PostgreSQL keeps whole</source>
        <translation>表名 %1 长于 63 字节，这是 PostgreSQL 能完整保留的最长名称</translation>
    </message>
    <message>
        <source>the table name %1 is longer than 64 characters, the longest name MariaDB accepts</source>
        <translation>表名 %1 长于 64 个字符，这是 MariaDB 接受的最长名称</translation>
    </message>
    <message>
        <source>the column name %1 of table %2 is longer than 63 bytes, the longest name PostgreSQL keeps whole</source>
        <translation>表 %2 的列名 %1 长于 63 字节，这是 PostgreSQL 能完整保留的最长名称</translation>
    </message>
    <message>
        <source>the column name %1 of table %2 is longer than 64 characters, the longest name MariaDB accepts</source>
        <translation>表 %2 的列名 %1 长于 64 个字符，这是 MariaDB 接受的最长名称</translation>
    </message>
    <message>
        <source>cannot create the temporary file of rows in %1: %2</source>
        <translation>无法在 %1 中创建记录的临时文件：%2</translation>
    </message>
    <message>
        <source>the rows of a table that was imported while reading are gone</source>
        <translation>读取期间已导入的表的记录已不在</translation>
    </message>
    <message>
        <source>cannot read back the temporary file of rows in %1: it ends before the rows written to it</source>
        <translation>无法读回 %1 中记录的临时文件：文件在写入的记录之前就结束了</translation>
    </message>
    <message>
        <source>cannot read back the temporary file of rows in %1: %2</source>
        <translation>无法读回 %1 中记录的临时文件：%2</translation>
    </message>
    <message>
        <source>cannot write the temporary file of rows in %1: %2</source>
        <translation>无法写入 %1 中记录的临时文件：%2</translation>
    </message>
    <message>
        <source>the code page query</source>
        <translation>代码页查询</translation>
    </message>
    <message numerus="yes">
        <source>%1; the table and its %n value(s) are not imported</source>
        <translation>
            <numerusform>%1；该表及其 %n 个值未导入</numerusform>
        </translation>
    </message>
    <message>
        <source>, </source>
        <comment>between the names of a list</comment>
        <translation>、</translation>
    </message>
    <message numerus="yes">
        <source>Stopped at table ZP_%1 (rows inserted into it: %2); the %n table(s) after it were left untouched.</source>
        <translation>
            <numerusform>停止于表 ZP_%1（该表已插入记录 %2 条），其后的 %n 个表未作任何处理。</numerusform>
        </translation>
    </message>
    <message>
        <source>Stopped at table ZP_%1 (rows inserted into it: %2).</source>
        <translation>停止于表 ZP_%1（该表已插入记录 %2 条）。</translation>
    </message>
    <message numerus="yes">
        <source>The next %n table(s) were left untouched.</source>
        <translation>
            <numerusform>其后的 %n 个表未作任何处理。</numerusform>
        </translation>
    </message>
    <message>
        <source>The changes of this import were all in one transaction not yet committed, which was undone with the lost connection: the database is as it was before the import.</source>
        <translation>本次导入的更改都在一个尚未提交的事务中，已随连接中断全部撤销，数据库保持导入前的原样。</translation>
    </message>
    <message numerus="yes">
        <source>The last %n row(s) inserted into table ZP_%1 were not yet committed when the connection was lost; the statement that met the loss would have committed them first, but whether the database carried it out cannot be known, so these rows may have stayed or may have been undone. The rows committed before them stay in the database.</source>
        <translation>
            <numerusform>表 ZP_%1 最后插入的 %n 条记录在连接中断时尚未提交；中断的语句会先提交它们，但无法得知数据库是否执行了该语句，因此这些记录可能保留，也可能已撤销。此前提交的记录保留在数据库中。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The last %n row(s) inserted into table ZP_%1 were not yet committed and were undone with the lost connection; the rows committed before them stay in the database.</source>
        <translation>
            <numerusform>表 ZP_%1 最后插入的 %n 条记录尚未提交，已随连接中断撤销；此前提交的记录保留在数据库中。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Note: %n value(s) lie in columns that belong to no table, and were not imported (for example %1).</source>
        <translation>
            <numerusform>注意：有 %n 个值所在的列不属于任何表，未导入（如 %1）。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Note: %n text(s) hold &quot;//&quot;, which by the load&apos;s rule were not put in the tree, and were not imported (for example %1).</source>
        <translation>
            <numerusform>注意：有 %n 个文本含有“//”，按载入规则未放入树中，未导入（如 %1）。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Note: the texts of %n CDATA section(s), which by the load&apos;s rule were not put in the tree, were not imported (for example %1).</source>
        <translation>
            <numerusform>注意：有 %n 个 CDATA 段的文本按载入规则未放入树中，未导入（如 %1）。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Note: %n value(s) were taken by no column (a column&apos;s value is only its first child, and only under a record), and were not imported (for example %1).</source>
        <translation>
            <numerusform>注意：有 %n 个值没有被任何列取用（只有上级节点之下的列，其第一个子节点才是该列的值），未导入（如 %1）。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The import stopped, and nothing in the database was changed: the code page of the database&apos;s collation is unknown (the database gave no answer), so only ASCII characters are sure to be kept, and %n value(s) hold characters that code page may not hold, which varchar/text columns would turn into &quot;?&quot;.</source>
        <translation>
            <numerusform>导入已停止，数据库未作任何更改：无法得知数据库排序规则的代码页（数据库没有回答），只能确定 ASCII 字符可以存放，有 %n 个值含有该代码页不能存放的字符，写入 varchar/text 列后这些字符会变成“?”。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The import stopped, and nothing in the database was changed: the code page of the database&apos;s collation is unknown (%1), so only ASCII characters are sure to be kept, and %n value(s) hold characters that code page may not hold, which varchar/text columns would turn into &quot;?&quot;.</source>
        <translation>
            <numerusform>导入已停止，数据库未作任何更改：无法得知数据库排序规则的代码页（%1），只能确定 ASCII 字符可以存放，有 %n 个值含有该代码页不能存放的字符，写入 varchar/text 列后这些字符会变成“?”。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The import stopped, and nothing in the database was changed: the code page of the database&apos;s collation is %1, which this program does not know, so only ASCII characters are sure to be kept, and %n value(s) hold characters that code page may not hold, which varchar/text columns would turn into &quot;?&quot;.</source>
        <translation>
            <numerusform>导入已停止，数据库未作任何更改：数据库排序规则的代码页为 %1，本程序不认识该代码页，只能确定 ASCII 字符可以存放，有 %n 个值含有该代码页不能存放的字符，写入 varchar/text 列后这些字符会变成“?”。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The import stopped, and nothing in the database was changed: the code page of the database&apos;s collation is %1, and %n value(s) hold characters that code page cannot hold, which varchar/text columns would turn into &quot;?&quot;.</source>
        <translation>
            <numerusform>导入已停止，数据库未作任何更改：数据库排序规则的代码页为 %1，有 %n 个值含有该代码页不能存放的字符，写入 varchar/text 列后这些字符会变成“?”。</numerusform>
        </translation>
    </message>
    <message>
        <source>The first: table %1, column %2, record %3, value &quot;%4&quot;.</source>
        <translation>第一个：表 %1，列 %2，第 %3 条记录，值“%4”。</translation>
    </message>
    <message>
        <source>To import these values, add Unicode Columns=True to the connection setting (the columns are made nvarchar and the values written as N&apos;…&apos;, which every collation keeps as they are), or use a database whose code page holds these characters (such as the Chinese collation Chinese_PRC_CI_AS, code page 936).</source>
        <translation>如需导入这些值，请在连接设置中加上 Unicode Columns=True（各列建为 nvarchar，值写作 N&apos;…&apos;，任何排序规则都能原样存放），或改用代码页能存放这些字符的数据库（如中文排序规则 Chinese_PRC_CI_AS，代码页 936）。</translation>
    </message>
    <message>
        <source>Cannot connect to the database: the import stopped, and nothing in the database was changed.</source>
        <translation>无法连接数据库，导入已停止，数据库未作任何更改。</translation>
    </message>
    <message>
        <source>No table to import: the tree holds no table node (load an XML file first).</source>
        <translation>没有可导入的表：树中没有表节点（请先载入XML文件）。</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>错误：%1</translation>
    </message>
    <message>
        <source>The import was cancelled.</source>
        <translation>导入已取消。</translation>
    </message>
    <message>
        <source>Every change was undone: the database is as it was before the import.</source>
        <translation>所有更改均已撤销，数据库保持导入前的原样。</translation>
    </message>
    <message>
        <source>The connection to the database was lost: the import stopped, and no statement was sent after that.</source>
        <translation>数据库连接已中断，导入已停止，此后未再发送任何语句。</translation>
    </message>
    <message>
        <source>Statement when it was lost: %1</source>
        <translation>中断时的语句：%1</translation>
    </message>
    <message>
        <source>The records to import could not be read: the import stopped, and no statement was sent after that.</source>
        <translation>无法读取待导入的记录，导入已停止，此后未再发送任何语句。</translation>
    </message>
    <message>
        <source>Nothing in the database was changed.</source>
        <translation>数据库未作任何更改。</translation>
    </message>
    <message>
        <source>What was done before it stopped stays in the database.</source>
        <translation>停止前完成的部分保留在数据库中。</translation>
    </message>
    <message>
        <source>What was done before the cancel stays in the database.</source>
        <translation>取消前完成的部分保留在数据库中。</translation>
    </message>
    <message>
        <source>Before the undo: tables created: %1 of %2, rows inserted: %3, failed statements: %4.</source>
        <translation>撤销前：创建表 %1 个（共 %2 个），插入记录 %3 条，失败语句 %4 条。</translation>
    </message>
    <message>
        <source>Done: tables created: %1 of %2, rows inserted: %3, failed statements: %4.</source>
        <translation>已完成：创建表 %1 个（共 %2 个），插入记录 %3 条，失败语句 %4 条。</translation>
    </message>
    <message>
        <source>Import finished: tables created: %1 of %2, rows inserted: %3, failed statements: %4.</source>
        <translation>导入完成：创建表 %1 个（共 %2 个），插入记录 %3 条，失败语句 %4 条。</translation>
    </message>
    <message>
        <source>Failed statements:</source>
        <translation>失败的语句：</translation>
    </message>
    <message numerus="yes">
        <source>…and %n more failed statement(s).</source>
        <translation>
            <numerusform>……另有 %n 条失败语句。</numerusform>
        </translation>
    </message>
    <message>
        <source>the reading stopped: %1</source>
        <translation>读取已停止：%1</translation>
    </message>
    <message>
        <source>The database&apos;s disk or storage is full: the import stopped, and no statement was sent after that.</source>
        <translation>数据库的磁盘或存储空间已满，导入已停止，此后未再发送任何语句。</translation>
    </message>
    <message>
        <source>The database&apos;s transaction log is full: the import stopped, and no statement was sent after that.</source>
        <translation>数据库的事务日志已满，导入已停止，此后未再发送任何语句。</translation>
    </message>
    <message>
        <source>The database is read-only and cannot be written: the import stopped, and no statement was sent after that.</source>
        <translation>数据库是只读的，不能写入，导入已停止，此后未再发送任何语句。</translation>
    </message>
    <message>
        <source>The login may not write to this database: the import stopped, and no statement was sent after that.</source>
        <translation>当前登录没有写入该数据库的权限，导入已停止，此后未再发送任何语句。</translation>
    </message>
    <message>
        <source>The database met an I/O error reading or writing its files: the import stopped, and no statement was sent after that.</source>
        <translation>数据库读写文件时发生 I/O 错误，导入已停止，此后未再发送任何语句。</translation>
    </message>
    <message>
        <source>The database ran out of memory: the import stopped, and no statement was sent after that.</source>
        <translation>数据库的内存不足，导入已停止，此后未再发送任何语句。</translation>
    </message>
    <message>
        <source>The database server ran out of resources: the import stopped, and no statement was sent after that.</source>
        <translation>数据库服务器的资源不足，导入已停止，此后未再发送任何语句。</translation>
    </message>
    <message>
        <source>The database server met a system error: the import stopped, and no statement was sent after that.</source>
        <translation>数据库服务器发生系统错误，导入已停止，此后未再发送任何语句。</translation>
    </message>
    <message>
        <source>The database file is corrupt: the import stopped, and no statement was sent after that.</source>
        <translation>数据库文件已损坏，导入已停止，此后未再发送任何语句。</translation>
    </message>
    <message>
        <source>The database file or its journal cannot be opened: the import stopped, and no statement was sent after that.</source>
        <translation>无法打开数据库文件或其日志文件，导入已停止，此后未再发送任何语句。</translation>
    </message>
    <message>
        <source>Another program kept the database locked beyond Command Timeout: the import stopped, and no statement was sent after that.</source>
        <translation>数据库被其他程序锁定，在 Command Timeout 内未能解锁，导入已停止，此后未再发送任何语句。</translation>
    </message>
    <message>
        <source>The database undid the import&apos;s transaction by itself: the import stopped, and no statement was sent after that.</source>
        <translation>数据库自行撤销了本次导入的事务，导入已停止，此后未再发送任何语句。</translation>
    </message>
    <message>
        <source>The database could not commit the import.</source>
        <translation>数据库未能提交本次导入。</translation>
    </message>
    <message>
        <source>Every change of this import was undone: the database is as it was before the import.</source>
        <translation>本次导入的所有更改均已撤销，数据库保持导入前的原样。</translation>
    </message>
    <message numerus="yes">
        <source>The last %n row(s) inserted into table ZP_%1 could not be committed and were undone; the rows committed before them stay in the database.</source>
        <translation>
            <numerusform>表 ZP_%1 最后插入的 %n 条记录未能提交，已撤销；此前提交的记录保留在数据库中。</numerusform>
        </translation>
    </message>
    <message>
        <source>Statement that failed: %1</source>
        <translation>出错的语句：%1</translation>
    </message>
    <message>
        <source>The database&apos;s error: %1</source>
        <translation>数据库的错误：%1</translation>
    </message>
    <message numerus="yes">
        <source>the column %1 of table ZP_%2 has the name of a column the nested mode fills with record numbers, so the table and its %n value(s) are not imported; rename that node in the tree</source>
        <translation>
            <numerusform>表 ZP_%2 的列 %1 与嵌套模式填写记录编号的列同名，因此该表及其 %n 个值未导入；请在树中重命名该节点</numerusform>
        </translation>
    </message>
    <message>
        <source>No table to import: %1 holds no record (an element above an element that holds text), so nothing was imported.</source>
        <translation>没有可导入的表：%1 中没有记录（即含有文本的元素的上一级元素），未导入任何内容。</translation>
    </message>
    <message>
        <source>No table to import: none of the files %1 holds a record (an element above an element that holds text), so nothing was imported.</source>
        <translation>没有可导入的表：文件 %1 中都没有记录（即含有文本的元素的上一级元素），未导入任何内容。</translation>
    </message>
    <message numerus="yes">
        <source>Note: %n member(s) of the archive were skipped, being no XML files by their names, or links or other entries that are not files (for example %1).</source>
        <translation>
            <numerusform>注意：压缩包中有 %n 个成员已跳过：按文件名不是 XML 文件，或是链接等并非文件的条目（如 %1）。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>…and %n more table(s) were not imported in the same way (rows not imported: %1).</source>
        <translation>
            <numerusform>……另有 %n 个表同样未导入（未导入的记录：%1 条）。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Table ZP_%1 was not imported: this import could not drop it and create it anew, so none of its %n row(s) went in, as they would have gone into a table this import did not make. Why: %2</source>
        <translation>
            <numerusform>表 ZP_%1 未导入：本次导入未能删除并重建该表，因此其 %n 条记录均未写入，否则它们会写进一个并非本次导入所建的表。原因：%2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The %n row(s) this import inserted, all into table ZP_%1, could not be committed and were undone: none of the import&apos;s rows stay in the database.</source>
        <translation>
            <numerusform>本次导入插入的 %n 条记录（均在表 ZP_%1 中）未能提交，已撤销：本次导入的记录没有一条保留在数据库中。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The %n row(s) this import inserted, all into table ZP_%1, were not yet committed and were undone with the lost connection: none of the import&apos;s rows stay in the database.</source>
        <translation>
            <numerusform>本次导入插入的 %n 条记录（均在表 ZP_%1 中）尚未提交，已随连接中断撤销：本次导入的记录没有一条保留在数据库中。</numerusform>
        </translation>
    </message>
    <message>
        <source>Done: tables created: %1 of %2, rows inserted: %3, of which the last %5 may have been undone, failed statements: %4.</source>
        <translation>已完成：创建表 %1 个（共 %2 个），插入记录 %3 条，其中最后 %5 条可能已撤销，失败语句 %4 条。</translation>
    </message>
    <message>
        <source>Done: tables created: %1 of %2, rows inserted: %3, of which %5 were undone and %6 stay in the database, failed statements: %4.</source>
        <translation>已完成：创建表 %1 个（共 %2 个），插入记录 %3 条，其中 %5 条已撤销、%6 条保留在数据库中，失败语句 %4 条。</translation>
    </message>
    <message>
        <source> Texts holding &quot;//&quot; load with --keep-slashes (in the window: Load Options… on the menu of Load XML).</source>
        <translation>含有“//”的文本可用 --keep-slashes 载入（在窗口中：“载入XML”菜单上的“载入选项…”）。</translation>
    </message>
    <message>
        <source>the temporary file of rows in %1 would grow past %2, the bound that %3 sets</source>
        <translation>%1 中的行临时文件将超过 %3 设定的上限 %2</translation>
    </message>
    <message>
        <source>the temporary file of rows in %1 would grow past %2, nine tenths of the %3 that were free there (TMPDIR names another folder, %4 another bound)</source>
        <translation>%1 中的行临时文件将超过 %2，即该处可用空间 %3 的十分之九（可用 TMPDIR 指定其他文件夹，或用 %4 设定其他上限）</translation>
    </message>
    <message numerus="yes">
        <source>Note: %n reference(s) to external entities were left empty, since nothing outside the file is read, and their texts were not imported (for example %1).</source>
        <translation>
            <numerusform>注意：有 %n 个对外部实体的引用留空，因为不读取文件以外的任何内容，其文本未导入（如 %1）。</numerusform>
        </translation>
    </message>
    <message>
        <source>a value of %1 bytes is longer than an import can hold (%2 bytes)</source>
        <translation>有一个值长 %1 字节，超过了导入能容纳的长度（%2 字节）</translation>
    </message>
    <message numerus="yes">
        <source>%n refused row(s) listed in %1.</source>
        <translation>
            <numerusform>被拒绝的记录 %n 条，已列在 %1 中。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The database refused %n row(s) because a value is longer than its column (varchar(150)); the longest is %1 bytes long, in %2.</source>
        <translation>
            <numerusform>数据库拒绝了 %n 条记录，因为其中有值比它的列（varchar(150)）长；最长的值有 %1 字节，在 %2 中。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The database refused %n row(s) because a value is longer than its column (varchar(150)); the longest is %1 characters long, in %2.</source>
        <translation>
            <numerusform>数据库拒绝了 %n 条记录，因为其中有值比它的列（varchar(150)）长；最长的值有 %1 个字符，在 %2 中。</numerusform>
        </translation>
    </message>
    <message>
        <source>To keep them, choose the column policy &quot;Columns that fit&quot; in the context menu of Import to DB and import again.</source>
        <translation>要保留这些记录，请在“导入到DB”的右键菜单中选择列策略“按值定长的列”，然后重新导入。</translation>
    </message>
    <message>
        <source>To keep them, import again with --columns fit.</source>
        <translation>要保留这些记录，请加 --columns fit 重新导入。</translation>
    </message>
    <message>
        <source>Columns of ZP_%1: %2.</source>
        <translation>ZP_%1 的列：%2。</translation>
    </message>
    <message numerus="yes">
        <source>%1: replaced (the table of that name there before was dropped), %n row(s) inserted</source>
        <translation>
            <numerusform>%1：已替换（原有的同名表已删除），插入记录 %n 条</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1: created, %n row(s) inserted</source>
        <translation>
            <numerusform>%1：已新建，插入记录 %n 条</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1: the import stopped in it, after %n row(s) inserted</source>
        <translation>
            <numerusform>%1：导入在此表中停止，此前插入记录 %n 条</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1: not imported, since it could not be made anew; its %n row(s) were not sent</source>
        <translation>
            <numerusform>%1：未导入，因为无法重新建表；其 %n 条记录未发送</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: not imported, since its name or a column&apos;s could not be sent as it is</source>
        <translation>%1：未导入，因为表名或某个列名无法按原样发送</translation>
    </message>
    <message>
        <source>%1: untouched</source>
        <translation>%1：未处理</translation>
    </message>
    <message numerus="yes">
        <source>, %n row(s) refused</source>
        <translation>
            <numerusform>，被拒绝 %n 条</numerusform>
        </translation>
    </message>
    <message>
        <source>Target: the SQLite file %1</source>
        <translation>目标：SQLite 文件 %1</translation>
    </message>
    <message>
        <source>Target: %1</source>
        <translation>目标：%1</translation>
    </message>
    <message>
        <source>The tables, before the undo:</source>
        <translation>撤销前的各表：</translation>
    </message>
    <message>
        <source>The tables:</source>
        <translation>各表：</translation>
    </message>
    <message numerus="yes">
        <source>…and %n more table(s).</source>
        <translation>
            <numerusform>……另有 %n 个表。</numerusform>
        </translation>
    </message>
    <message>
        <source>The names are quoted: PostgreSQL keeps their capitals only within double quotes, so a query writes &quot;ZP_%1&quot; (select * from &quot;ZP_%1&quot;); unquoted, ZP_%1 would mean the table %2.</source>
        <translation>表名带引号：PostgreSQL 只在双引号内保留大写，所以查询时要写 &quot;ZP_%1&quot;（select * from &quot;ZP_%1&quot;）；不加引号的 ZP_%1 指的是表 %2。</translation>
    </message>
    <message>
        <source>row %1</source>
        <translation>第 %1 行</translation>
    </message>
    <message>
        <source>row %1 (key %2)</source>
        <translation>第 %1 行（键 %2）</translation>
    </message>
    <message>
        <source>no key is named for table ZP_%1 (--key ZP_%1=COLUMN)</source>
        <translation>没有为表 ZP_%1 指定键（--key ZP_%1=列）</translation>
    </message>
    <message>
        <source>the key column %1 is not a column of table ZP_%2</source>
        <translation>键的列 %1 不是表 ZP_%2 的列</translation>
    </message>
    <message numerus="yes">
        <source>Note: %n row(s) have no value in a column of their table&apos;s key, and were not imported (for example %1).</source>
        <translation>
            <numerusform>注意：有 %n 条记录在其表的键的某一列中没有值，未导入（例如 %1）。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Note: %n row(s) repeat the key of an earlier row of the file, and were not imported; the first row of each key was (for example %1).</source>
        <translation>
            <numerusform>注意：有 %n 条记录与文件中前面的记录键相同，未导入；每个键只导入了第一条（例如 %1）。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Table ZP_%1 was not imported: this import could neither create it nor make the table there ready for its rows, so none of its %n row(s) went in. Why: %2</source>
        <translation>
            <numerusform>表 ZP_%1 未导入：本次导入既未能创建该表，也未能让已有的表准备好接收记录，因此其 %n 条记录均未写入。原因：%2</numerusform>
        </translation>
    </message>
    <message>
        <source>Tables:</source>
        <translation>各表：</translation>
    </message>
    <message numerus="yes">
        <source>ZP_%1: created, %n row(s) from this import</source>
        <translation>
            <numerusform>ZP_%1：已创建，本次导入 %n 条记录</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>ZP_%1: replaced, %n row(s) from this import</source>
        <translation>
            <numerusform>ZP_%1：已替换，本次导入 %n 条记录</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>ZP_%1: appended to, %n row(s) from this import</source>
        <translation>
            <numerusform>ZP_%1：已追加，本次导入 %n 条记录</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>ZP_%1: emptied, %n row(s) from this import</source>
        <translation>
            <numerusform>ZP_%1：已清空后导入，本次导入 %n 条记录</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>ZP_%1: upserted, %n row(s) from this import (inserted or replacing the row of their key)</source>
        <translation>
            <numerusform>ZP_%1：已按键更新或插入，本次导入 %n 条记录（插入，或替换其键所在的行）</numerusform>
        </translation>
    </message>
    <message>
        <source>ZP_%1: not imported (it could not be made ready)</source>
        <translation>ZP_%1：未导入（无法为导入准备好该表）</translation>
    </message>
    <message>
        <source>Note: this database commits the deleting of a table&apos;s rows and the adding of columns as it goes: where an import stops part way, they can stay.</source>
        <translation>注意：此数据库在执行过程中即提交删除表中记录和添加列的操作：导入中途停止时，这些更改可能保留。</translation>
    </message>
    <message numerus="yes">
        <source>Not written, as chosen: %n table(s) (%1).</source>
        <translation>
            <numerusform>按所选未写入：%n 个表（%1）。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Plan: %n table(s) and %1 in all; nothing was changed.</source>
        <translation>
            <numerusform>计划：共 %n 个表、%1；没有做任何更改。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n row(s)</source>
        <translation>
            <numerusform>%n 行</numerusform>
        </translation>
    </message>
    <message>
        <source>NULL</source>
        <comment>a value a row lacks</comment>
        <translation>NULL</translation>
    </message>
    <message numerus="yes">
        <source>ZP_%1: %n row(s)</source>
        <translation>
            <numerusform>ZP_%1：%n 行</numerusform>
        </translation>
    </message>
    <message>
        <source>Columns (type, longest value in characters):</source>
        <translation>列（类型，最长值的字符数）：</translation>
    </message>
    <message numerus="yes">
        <source>First %n row(s):</source>
        <translation>
            <numerusform>前 %n 行：</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: not written, as chosen</source>
        <translation>%1：按所选未写入</translation>
    </message>
    <message>
        <source>In the target: cannot tell (%1).</source>
        <translation>目标中：无法得知（%1）。</translation>
    </message>
    <message>
        <source>In the target: not there; the import creates it.</source>
        <translation>目标中：没有此表；导入会创建它。</translation>
    </message>
    <message numerus="yes">
        <source>In the target: there, with %n row(s); the import keeps them and adds its rows (and the columns it lacks).</source>
        <translation>
            <numerusform>目标中：已有此表，有 %n 行；导入保留这些行，并加入自己的行（以及缺少的列）。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>In the target: there, with %n row(s); the import deletes them and adds its rows (and the columns it lacks).</source>
        <translation>
            <numerusform>目标中：已有此表，有 %n 行；导入删除这些行，再加入自己的行（以及缺少的列）。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>In the target: there, with %n row(s); a row of a key that is there replaces that row, the others are added.</source>
        <translation>
            <numerusform>目标中：已有此表，有 %n 行；键已存在的行替换那一行，其余的行被加入。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>In the target: there, with %n row(s); the import drops it and makes it anew, so they go.</source>
        <translation>
            <numerusform>目标中：已有此表，有 %n 行；导入会删除并重建此表，这些行将不复存在。</numerusform>
        </translation>
    </message>
    <message>
        <source>What the target holds was not asked: this database cannot be asked so far without changing anything.</source>
        <translation>没有询问目标中已有的内容：目前还无法在不做任何更改的情况下询问这种数据库。</translation>
    </message>
    <message>
        <source>In the target, its columns: %1.</source>
        <translation>目标中该表的列：%1。</translation>
    </message>
</context>
<context>
    <name>Keyring</name>
    <message>
        <source>the keyring gave no answer in time</source>
        <translation>密钥环没有及时回答</translation>
    </message>
    <message>
        <source>no D-Bus session bus</source>
        <translation>没有 D-Bus 会话总线</translation>
    </message>
    <message>
        <source>the keyring is locked</source>
        <translation>密钥环已锁定</translation>
    </message>
</context>
<context>
    <name>LanguageText</name>
    <message>
        <source>%1 names the language &quot;%2&quot;, which this program does not speak (it speaks en and zh_CN); the language is chosen as if it were not set</source>
        <translation>%1 指定的语言“%2”不是本程序使用的语言（本程序使用 en 和 zh_CN）；语言按未设置时的方式选择</translation>
    </message>
</context>
<context>
    <name>Load</name>
    <message>
        <source>invalid bytes %1 %2 (encoding &quot;%3&quot;, read as Windows code page %4)</source>
        <translation>无效的字节 %1 %2（编码“%3”，按 Windows 代码页 %4 读取）</translation>
    </message>
    <message>
        <source>invalid byte %1 (encoding &quot;%2&quot;, read as Windows code page %3)</source>
        <translation>无效的字节 %1（编码“%2”，按 Windows 代码页 %3 读取）</translation>
    </message>
    <message>
        <source>out of memory while building the tree</source>
        <translation>建树时内存不足</translation>
    </message>
    <message>
        <source>is a folder, not a file</source>
        <translation>是文件夹，不是文件</translation>
    </message>
    <message>
        <source>cannot open the file: %1</source>
        <translation>无法打开文件：%1</translation>
    </message>
    <message>
        <source>the XML parser could not be started</source>
        <translation>无法启动 XML 解析器</translation>
    </message>
    <message>
        <source>the file ends inside a character: lead byte %1 without its second byte (encoding &quot;%2&quot;, read as Windows code page %3)</source>
        <translation>文件在一个字符中间结束：前导字节 %1 缺少第二个字节（编码“%2”，按 Windows 代码页 %3 读取）</translation>
    </message>
    <message>
        <source>elements are nested more than %1 levels deep</source>
        <translation>元素嵌套超过 %1 层</translation>
    </message>
    <message>
        <source>the file is not well-formed XML: %1</source>
        <translation>文件不是格式正确的 XML：%1</translation>
    </message>
    <message>
        <source>the file is not well-formed XML</source>
        <translation>文件不是格式正确的 XML</translation>
    </message>
    <message>
        <source>the load was cancelled</source>
        <translation>载入已取消</translation>
    </message>
    <message>
        <source>cannot read the file: %1</source>
        <translation>无法读取文件：%1</translation>
    </message>
    <message>
        <source>a text or name longer than 16 MiB cannot be stored in the tree</source>
        <translation>长于 16 MiB 的文本或名称无法存入树中</translation>
    </message>
    <message>
        <source>the tree cannot hold more text</source>
        <translation>树中放不下更多文本</translation>
    </message>
    <message>
        <source>the tree cannot hold more nodes</source>
        <translation>树中放不下更多节点</translation>
    </message>
    <message>
        <source>the load stopped: %1</source>
        <translation>载入已停止：%1</translation>
    </message>
    <message>
        <source>out of memory while opening the archive</source>
        <translation>打开压缩包时内存不足</translation>
    </message>
    <message>
        <source>the zip archive cannot be read: %1</source>
        <translation>无法读取 zip 压缩包：%1</translation>
    </message>
    <message>
        <source>the tar archive cannot be read: %1</source>
        <translation>无法读取 tar 压缩包：%1</translation>
    </message>
    <message>
        <source>the %1-compressed tar archive cannot be read: %2</source>
        <translation>无法读取用 %1 压缩的 tar 压缩包：%2</translation>
    </message>
    <message>
        <source>the %1 stream cannot be read: %2</source>
        <translation>无法读取 %1 压缩流：%2</translation>
    </message>
    <message>
        <source>it is damaged</source>
        <translation>它已损坏</translation>
    </message>
    <message>
        <source>the zip archive is cut short: its end record is missing</source>
        <translation>zip 压缩包不完整：缺少结尾记录</translation>
    </message>
    <message>
        <source>the parser gave no reason</source>
        <translation>解析器没有给出原因</translation>
    </message>
    <message>
        <source>cannot read standard input: %1</source>
        <translation>无法读取标准输入：%1</translation>
    </message>
    <message>
        <source>the archive holds no XML file: no member&apos;s name ends in .xml</source>
        <translation>压缩包中没有 XML 文件：没有成员的名称以 .xml 结尾</translation>
    </message>
    <message>
        <source>standard input</source>
        <translation>标准输入</translation>
    </message>
    <message>
        <source>a start tag holds more than %1 attributes, more than the load takes in one tag</source>
        <translation>一个开始标签的属性多于 %1 个，超出了载入对单个标签的上限</translation>
    </message>
    <message>
        <source>an entity declared here holds a start tag with more than %1 attributes, more than the load takes in one tag</source>
        <translation>此处声明的实体中有一个开始标签的属性多于 %1 个，超出了载入对单个标签的上限</translation>
    </message>
    <message>
        <source>the tar archive it holds does not begin within its first %1 MiB</source>
        <translation>其中的 tar 压缩包不在前 %1 MiB 之内开始</translation>
    </message>
    <message>
        <source>the archive holds no XML file: its members named *.xml are links or other entries that are not files, which are not read</source>
        <translation>压缩包中没有 XML 文件：名为 *.xml 的成员都是链接等并非文件的条目，不予读取</translation>
    </message>
    <message>
        <source>%1 (a hard link to %2)</source>
        <translation>%1（指向 %2 的硬链接）</translation>
    </message>
    <message>
        <source>%1 (a symbolic link to %2)</source>
        <translation>%1（指向 %2 的符号链接）</translation>
    </message>
    <message>
        <source>%1 (not a file)</source>
        <translation>%1（不是文件）</translation>
    </message>
    <message>
        <source>the zip archive is damaged: its member %1 is missing from its central directory</source>
        <translation>zip 压缩包已损坏：其成员 %1 不在中央目录中</translation>
    </message>
    <message>
        <source>the zip archive is damaged: its central directory lists %1, which is not among its members</source>
        <translation>zip 压缩包已损坏：其中央目录列出了 %1，但成员中没有它</translation>
    </message>
    <message>
        <source>its data does not match its checksum (CRC-32): it is damaged</source>
        <translation>其数据与校验和（CRC-32）不符：已损坏</translation>
    </message>
    <message>
        <source>its data does not match the length it records: it is damaged</source>
        <translation>其数据与记录的长度不符：已损坏</translation>
    </message>
    <message>
        <source>more than %1 namespace declarations are in scope at once, more than the load takes</source>
        <translation>同时有效的命名空间声明多于 %1 个，超出了载入的上限</translation>
    </message>
    <message>
        <source>the document type declares more than %1 default attribute values for one element, more than the load takes</source>
        <translation>文档类型为同一元素声明的属性默认值多于 %1 个，超出了载入的上限</translation>
    </message>
    <message>
        <source>the file&apos;s entity references expand to more than %1 of text after %2 of the file, more than the bound of %3 plus %4 times what was read: the file is refused, as no real data grows that much</source>
        <translation>读取文件的 %2 之后，文件中的实体引用展开的文本已超过 %1，超过了上限（%3 加上已读取量的 %4 倍）：真实的数据不会膨胀到这种程度，因此拒绝此文件</translation>
    </message>
    <message>
        <source>out of memory: the XML parser could not get more</source>
        <translation>内存不足：XML 解析器无法获得更多内存</translation>
    </message>
    <message>
        <source>the file holds a NUL byte (0x00) at column %1, which XML does not allow</source>
        <translation>文件在第 %1 列含有 NUL 字节（0x00），XML 不允许这样的字节</translation>
    </message>
    <message>
        <source>the tree has grown past %1 of memory, the bound that %2 sets</source>
        <translation>树占用的内存已超过 %1，即 %2 设定的上限</translation>
    </message>
    <message>
        <source>the tree has grown past %1 of memory, the bound for this computer (half of its %2 of memory; %3 sets another bound)</source>
        <translation>树占用的内存已超过 %1，即本机的上限（其 %2 内存的一半；可用 %3 设定其他上限）</translation>
    </message>
</context>
<context>
    <name>SettingText</name>
    <message>
        <source>the connection setting names no Data Source (the database server)</source>
        <translation>连接设置没有指定 Data Source（数据库服务器）</translation>
    </message>
    <message>
        <source>, </source>
        <comment>between the parts of where an import goes</comment>
        <translation>，</translation>
    </message>
    <message>
        <source>database %1</source>
        <translation>数据库 %1</translation>
    </message>
    <message>
        <source>user %1</source>
        <translation>用户 %1</translation>
    </message>
    <message>
        <source>Unicode columns</source>
        <translation>Unicode 列</translation>
    </message>
    <message>
        <source>%1 holds &quot;};&quot;, which the ODBC driver cannot be given</source>
        <translation>%1 含有“};”，无法交给 ODBC 驱动</translation>
    </message>
    <message>
        <source>Provider=SQLite needs Data Source=FILE</source>
        <translation>Provider=SQLite 需要 Data Source=文件</translation>
    </message>
    <message>
        <source>SQLite file %1</source>
        <translation>SQLite 文件 %1</translation>
    </message>
    <message>
        <source>the port in Data Source must be a number from 1 to 65535, not &quot;%1&quot;</source>
        <translation>Data Source 中的端口必须是 1 到 65535 之间的数字，而不是“%1”</translation>
    </message>
    <message>
        <source>Windows authentication (Integrated Security) is not available here: give User ID and Password</source>
        <translation>这里不能使用 Windows 身份验证（Integrated Security）：请给出 User ID 和 Password</translation>
    </message>
    <message>
        <source>the port in Data Source must be a number, not &quot;%1&quot;</source>
        <translation>Data Source 中的端口必须是数字，而不是“%1”</translation>
    </message>
    <message>
        <source>the password holds &quot;};&quot;, which the ODBC driver cannot be given</source>
        <translation>密码含有“};”，无法交给 ODBC 驱动</translation>
    </message>
    <message>
        <source>unsupported Provider &quot;%1&quot;: use SQLOLEDB (SQL Server), SQLite, PostgreSQL, MariaDB, or an ODBC string with Driver=</source>
        <translation>不支持的 Provider“%1”：请使用 SQLOLEDB（SQL Server）、SQLite、PostgreSQL、MariaDB，或带 Driver= 的 ODBC 字符串</translation>
    </message>
    <message>
        <source>the value of %1 opens a brace &apos;{&apos; that is not closed by a &apos;}&apos; right before &apos;;&apos; or the end</source>
        <translation>%1 的值以花括号 &apos;{&apos; 开始，但在 &apos;;&apos; 或结尾之前没有以 &apos;}&apos; 结束</translation>
    </message>
    <message>
        <source>the value of %1 opens a quote that is not closed right before &apos;;&apos; or the end</source>
        <translation>%1 的值以引号开始，但在 &apos;;&apos; 或结尾之前没有结束</translation>
    </message>
    <message>
        <source>part %1 of the connection setting has no &apos;=&apos;</source>
        <translation>连接设置的第 %1 部分没有 &apos;=&apos;</translation>
    </message>
    <message>
        <source>%1 must be a whole number of seconds, not &quot;%2&quot;</source>
        <translation>%1 必须是整数秒，而不是“%2”</translation>
    </message>
    <message>
        <source>%1 must be True or False, not &quot;%2&quot;</source>
        <translation>%1 必须是 True 或 False，而不是“%2”</translation>
    </message>
    <message>
        <source>the built-in default</source>
        <translation>内置默认值</translation>
    </message>
    <message>
        <source>%1: the settings could not be written</source>
        <translation>%1：无法写入设置</translation>
    </message>
    <message>
        <source>unsupported URL scheme &quot;%1&quot;: use postgresql://, mariadb:// or mysql://</source>
        <translation>不支持的 URL 协议“%1”：请使用 postgresql://、mariadb:// 或 mysql://</translation>
    </message>
    <message>
        <source>the password in the URL has a broken %-escape</source>
        <translation>URL 中的密码含有错误的 % 转义</translation>
    </message>
    <message>
        <source>the user name in the URL has a broken %-escape</source>
        <translation>URL 中的用户名含有错误的 % 转义</translation>
    </message>
    <message>
        <source>the URL&apos;s host has &apos;[&apos; without &apos;]&apos;</source>
        <translation>URL 的主机有 &apos;[&apos; 而没有 &apos;]&apos;</translation>
    </message>
    <message>
        <source>the URL&apos;s host in brackets is followed by something other than :PORT</source>
        <translation>URL 中方括号内的主机之后不是 :端口</translation>
    </message>
    <message>
        <source>the port in the URL must be a number from 1 to 65535</source>
        <translation>URL 中的端口必须是 1 到 65535 之间的数字</translation>
    </message>
    <message>
        <source>the database name in the URL has a broken %-escape</source>
        <translation>URL 中的数据库名含有错误的 % 转义</translation>
    </message>
    <message>
        <source>connect_timeout in the URL must be a number of seconds, not &quot;%1&quot;</source>
        <translation>URL 中的 connect_timeout 必须是秒数，而不是“%1”</translation>
    </message>
    <message>
        <source>the URL parameter &quot;%1&quot; is not supported (only connect_timeout)</source>
        <translation>不支持 URL 参数“%1”（只支持 connect_timeout）</translation>
    </message>
    <message>
        <source>the URL holds &quot;;%1=&quot;, which a URL does not take: give the password in the URL itself (%2://user:password@host/database, percent-encoded) or leave it out of the setting</source>
        <translation>URL 中含有“;%1=”，而 URL 不接受这个键：请把密码写在 URL 本身之中（%2://user:password@host/database，按百分号编码），或者不在设置中写密码</translation>
    </message>
</context>
<context>
    <name>TaskProgress</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation>正在取消……</translation>
    </message>
    <message>
        <source>Time elapsed: %1</source>
        <translation>已用时间：%1</translation>
    </message>
</context>
<context>
    <name>WindowCheck</name>
    <message>
        <source>Usage: osmerin-window-check [--screenshot OUT.png] [--] FILE
       osmerin-window-check --dialog-screenshot OUT.png

Loads FILE into the window, as the load button does, and prints how long the load, the
first paint, opening the top-level nodes and scrolling to the end took, and the peak
memory; --screenshot saves a picture of the window holding FILE, --dialog-screenshot
one of the connection dialog. Run it on Qt&apos;s offscreen platform
(QT_QPA_PLATFORM=offscreen) where there is no display.
</source>
        <translation>用法：osmerin-window-check [--screenshot 图片.png] [--] 文件
       osmerin-window-check --dialog-screenshot 图片.png

像载入按钮那样把文件载入窗口，并打印载入、首次绘制、展开顶层节点和滚动到末尾各用了多长时间，
以及内存用量的峰值；--screenshot 保存窗口载入该文件后的图片，--dialog-screenshot
保存连接设置对话框的图片。没有显示器时，请在 Qt 的 offscreen 平台上运行
（QT_QPA_PLATFORM=offscreen）。
</translation>
    </message>
    <message>
        <source>%1 needs the picture&apos;s file after it.</source>
        <translation>%1 后面需要图片文件。</translation>
    </message>
    <message>
        <source>there is no option %1.</source>
        <translation>没有选项 %1。</translation>
    </message>
    <message>
        <source>it loads one FILE, not %1 as well.</source>
        <translation>它只载入一个文件，不能再加上 %1。</translation>
    </message>
    <message>
        <source>it needs the FILE to load.</source>
        <translation>需要给出要载入的文件。</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>there is no display to show the window on (%1); osmerin-cli does the same work without one</source>
        <translation>没有可以显示窗口的显示器（%1）；osmerin-cli 不需要显示器也能做同样的工作</translation>
    </message>
    <message>
        <source>Usage: osmerin [FILE...]

Opens the window that loads XML files into a role-marked tree and imports it into
a database. The FILEs load at the top level, one after the other, as the load
button would load them. The window speaks English when the preferred language of
the locale is English, Chinese otherwise; OSMERIN_LANG=en or zh_CN, or the key
UI/Language of the settings file, chooses it instead.

  --version   show the version
  --help      show this text
</source>
        <translation>用法：osmerin [文件...]

打开窗口：把 XML 文件载入按角色标记的树，并把树导入数据库。给出的文件依次载入顶层，
如同用载入按钮载入一样。区域设置首选的语言为英语时窗口使用英语，否则使用中文；
OSMERIN_LANG=en 或 zh_CN，或设置文件中的键 UI/Language，可另行指定。

  --version   显示版本
  --help      显示本说明
</translation>
    </message>
    <message>
        <source>DISPLAY and WAYLAND_DISPLAY are not set</source>
        <translation>没有设置 DISPLAY 和 WAYLAND_DISPLAY</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>未知选项 %1</translation>
    </message>
    <message>
        <source>Try &apos;osmerin --help&apos;.</source>
        <translation>请运行 &apos;osmerin --help&apos; 查看用法。</translation>
    </message>
</context>
<context>
    <name>osmerin::TConnectionDialog</name>
    <message>
        <source>Connection Settings</source>
        <translation>连接设置</translation>
    </message>
    <message>
        <source>SQLite file</source>
        <translation>SQLite 文件</translation>
    </message>
    <message>
        <source>none (the default instance)</source>
        <translation>无（默认实例）</translation>
    </message>
    <message>
        <source>Choose the SQLite file, or name a new one</source>
        <translation>选择 SQLite 文件，或给出新文件的名称</translation>
    </message>
    <message>
        <source>Remember password</source>
        <translation>记住密码</translation>
    </message>
    <message>
        <source>Keep the password in the system keyring. Otherwise it is asked when needed and kept only while the window is open. It is never written to the settings file.</source>
        <translation>把密码保存在系统密钥环中。否则在需要时询问，且只在窗口打开期间保留。密码从不写入设置文件。</translation>
    </message>
    <message>
        <source> s</source>
        <translation> 秒</translation>
    </message>
    <message>
        <source>no limit</source>
        <translation>不限</translation>
    </message>
    <message>
        <source>How long a statement, and the connection test, may wait for the server&apos;s answer</source>
        <translation>一条语句以及连接测试等待服务器回答的最长时间</translation>
    </message>
    <message>
        <source>The whole setting, in any form the command line takes (OLE DB keys, an ODBC string or a URL). The password is never shown here.</source>
        <translation>完整的设置，可写成命令行接受的任何形式（OLE DB 键、ODBC 字符串或 URL）。这里从不显示密码。</translation>
    </message>
    <message>
        <source>Database kind:</source>
        <translation>数据库类型：</translation>
    </message>
    <message>
        <source>Server:</source>
        <translation>服务器：</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>端口：</translation>
    </message>
    <message>
        <source>Instance:</source>
        <translation>实例：</translation>
    </message>
    <message>
        <source>Database:</source>
        <translation>数据库：</translation>
    </message>
    <message>
        <source>File:</source>
        <translation>文件：</translation>
    </message>
    <message>
        <source>User:</source>
        <translation>用户：</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>密码：</translation>
    </message>
    <message>
        <source>Command Timeout:</source>
        <translation>命令超时：</translation>
    </message>
    <message>
        <source>Connection string:</source>
        <translation>连接字符串：</translation>
    </message>
    <message>
        <source>Test Connection</source>
        <translation>测试连接</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>SQLite databases (*.db *.sqlite *.sqlite3);;All files (*)</source>
        <translation>SQLite 数据库 (*.db *.sqlite *.sqlite3);;所有文件 (*)</translation>
    </message>
    <message>
        <source>the instance&apos;s own</source>
        <translation>实例自己的端口</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>正在连接……</translation>
    </message>
    <message>
        <source>The test was cancelled.</source>
        <translation>测试已取消。</translation>
    </message>
    <message>
        <source>SQLite %1 opens the file %2.</source>
        <translation>SQLite %1 可以打开文件 %2。</translation>
    </message>
    <message>
        <source>The file %1 does not exist yet: the import will create it.</source>
        <translation>文件 %1 尚不存在：导入时会创建它。</translation>
    </message>
    <message>
        <source>Connected: %1.</source>
        <translation>已连接：%1。</translation>
    </message>
    <message>
        <source>Database: %1</source>
        <translation>数据库：%1</translation>
    </message>
    <message>
        <source>Unicode Columns is on: the tables keep every character, whatever the database&apos;s collation.</source>
        <translation>已勾选“Unicode 列”：无论数据库的排序规则如何，表都保留所有字符。</translation>
    </message>
    <message>
        <source>The server did not say which code page the database&apos;s collation uses (%1), so only ASCII text is sure to be kept.</source>
        <translation>服务器没有说明数据库排序规则使用哪个代码页（%1），因此只能确定 ASCII 文本可以保留。</translation>
    </message>
    <message>
        <source>The database&apos;s collation keeps text in code page %1.</source>
        <translation>数据库的排序规则以代码页 %1 存放文本。</translation>
    </message>
    <message>
        <source>That code page cannot hold Chinese: an import of Chinese text would stop before sending anything. Tick Unicode Columns (nvarchar columns and N&apos;...&apos; values keep every character), or use a database whose collation holds these characters, such as the Chinese collation Chinese_PRC_CI_AS (code page 936).</source>
        <translation>该代码页不能存放中文：导入中文文本时会在发送任何语句之前停止。请勾选“Unicode 列”（nvarchar 列和 N&apos;...&apos; 值保留所有字符），或改用排序规则能存放这些字符的数据库，如中文排序规则 Chinese_PRC_CI_AS（代码页 936）。</translation>
    </message>
    <message>
        <source>The server cannot be reached: nothing answers at %1, or the name is unknown.</source>
        <translation>无法访问服务器：%1 没有回应，或者该名称未知。</translation>
    </message>
    <message>
        <source>The server refused the login of user %1: the user name or the password is wrong.</source>
        <translation>服务器拒绝了用户 %1 的登录：用户名或密码错误。</translation>
    </message>
    <message>
        <source>The folder of the file %1 does not exist.</source>
        <translation>文件 %1 所在的文件夹不存在。</translation>
    </message>
    <message>
        <source>The database %1 does not exist on the server, or user %2 may not open it.</source>
        <translation>服务器上没有数据库 %1，或者用户 %2 无权打开它。</translation>
    </message>
    <message>
        <source>The database driver is not installed: install the Debian package %1.</source>
        <translation>数据库驱动没有安装：请安装 Debian 软件包 %1。</translation>
    </message>
    <message numerus="yes">
        <source>No answer within %n second(s) (Command Timeout).</source>
        <translation>
            <numerusform>%n 秒内没有回答（Command Timeout）。</numerusform>
        </translation>
    </message>
    <message>
        <source>The server gave no answer in time.</source>
        <translation>服务器没有及时回答。</translation>
    </message>
    <message>
        <source>The setting cannot be read.</source>
        <translation>无法读取该设置。</translation>
    </message>
    <message>
        <source>The connection failed.</source>
        <translation>连接失败。</translation>
    </message>
    <message>
        <source>The import could not connect, and changed nothing.</source>
        <translation>导入无法连接数据库，未作任何更改。</translation>
    </message>
    <message>
        <source>Unicode columns</source>
        <translation>Unicode 列</translation>
    </message>
    <message>
        <source>In the connection string: Unicode Columns=True</source>
        <translation>连接字符串中写作：Unicode Columns=True</translation>
    </message>
    <message>
        <source>Insert rows in batches</source>
        <translation>批量插入记录</translation>
    </message>
    <message>
        <source>In the connection string: Batch Inserts=True</source>
        <translation>连接字符串中写作：Batch Inserts=True</translation>
    </message>
    <message>
        <source>The tables get nvarchar columns and the values go as N&apos;…&apos; literals, which keep every character, whatever the database&apos;s collation. Off, the columns are varchar, in the collation&apos;s code page.</source>
        <translation>表的列为 nvarchar，值以 N&apos;…&apos; 形式发送，无论数据库的排序规则如何都保留所有字符。不勾选时列为 varchar，使用排序规则的代码页。</translation>
    </message>
    <message>
        <source>Sends up to 1,000 rows in one request, which is much faster. Off, every row goes on its own, for servers or proxies that take one statement per request.</source>
        <translation>每次请求最多发送 1,000 条记录，快得多。不勾选时每条记录单独发送，适用于每次请求只接受一条语句的服务器或代理。</translation>
    </message>
    <message>
        <source>On localhost without a port, the connection goes through the server&apos;s local socket.</source>
        <translation>服务器为 localhost 且未填端口时，通过服务器的本地套接字连接。</translation>
    </message>
    <message>
        <source>A port given: the connection goes over TCP to 127.0.0.1, not through the local socket.</source>
        <translation>已填端口：通过 TCP 连接 127.0.0.1，而不经本地套接字。</translation>
    </message>
</context>
<context>
    <name>osmerin::TFrmXMLToDB</name>
    <message>
        <source>Connection Settings…</source>
        <translation>连接设置…</translation>
    </message>
    <message>
        <source>The connection setting cannot be read: %1</source>
        <translation>无法读取连接设置：%1</translation>
    </message>
    <message>
        <source>Imports into %1</source>
        <translation>导入到 %1</translation>
    </message>
    <message>
        <source>The settings file %1 holds a database password, and other users can read it.</source>
        <translation>设置文件 %1 含有数据库密码，而其他用户可以读取它。</translation>
    </message>
    <message>
        <source>Make it private with: chmod 600 %1
Or press OK in the Connection Settings dialog: the password then leaves the file.</source>
        <translation>请用以下命令使其仅本人可读：chmod 600 %1
或在“连接设置”对话框中按“确定”：密码随即从文件中移除。</translation>
    </message>
    <message>
        <source>The connection setting could not be saved; it holds until the window is closed.</source>
        <translation>无法保存连接设置；该设置在窗口关闭之前有效。</translation>
    </message>
    <message>
        <source>The password could not be kept in the system keyring. It is kept until the window is closed, and asked for again after that.</source>
        <translation>无法把密码保存在系统密钥环中。密码保留到窗口关闭为止，之后会再次询问。</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Password for %1:</source>
        <translation>%1 的密码：</translation>
    </message>
    <message>
        <source>Notice</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Load XML</source>
        <translation>载入XML</translation>
    </message>
    <message>
        <source>Import to DB</source>
        <translation>导入到DB</translation>
    </message>
    <message>
        <source>Choose an XML file to import first!</source>
        <translation>请先选择一个要导入的XML文件！</translation>
    </message>
    <message>
        <source>The XML file is faulty!</source>
        <translation>XML文件有误！</translation>
    </message>
    <message>
        <source>the window</source>
        <translation>窗口</translation>
    </message>
    <message>
        <source>the connection dialog</source>
        <translation>连接设置对话框</translation>
    </message>
    <message>
        <source>XML to Database</source>
        <translation>XML导入数据库</translation>
    </message>
    <message>
        <source>The XML file cannot be opened!</source>
        <translation>无法打开XML文件！</translation>
    </message>
    <message>
        <source>Not enough memory to load the XML file!</source>
        <translation>内存不足，无法载入XML文件！</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清空</translation>
    </message>
    <message>
        <source>Remove every node from the tree</source>
        <translation>删除树中的所有节点</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message numerus="yes">
        <source>%1 and %n more</source>
        <translation>
            <numerusform>%1 及另外 %n 个文件</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 - XML to Database</source>
        <translation>%1 - XML导入数据库</translation>
    </message>
    <message>
        <source>Loading %1…</source>
        <translation>正在载入 %1……</translation>
    </message>
    <message>
        <source>%1 is not well-formed XML: the XML parser stopped at line %2, column %3. It says:</source>
        <translation>%1 不是格式正确的XML：XML解析器停在第 %2 行第 %3 列。解析器的原话：</translation>
    </message>
    <message>
        <source>%1 is not well-formed XML: the XML parser stopped at line %2. It says:</source>
        <translation>%1 不是格式正确的XML：XML解析器停在第 %2 行。解析器的原话：</translation>
    </message>
    <message>
        <source>Nothing is loaded yet: load an XML file with “%1” first, then import it.</source>
        <translation>尚未载入任何内容：请先用“%1”载入XML文件，再导入。</translation>
    </message>
    <message>
        <source>The tree holds no table node, so there is nothing to import: load an XML file whose records hold elements with text.</source>
        <translation>树中没有表节点，没有可导入的内容：请载入记录中含有文本元素的XML文件。</translation>
    </message>
    <message>
        <source>Importing %1 into the database…</source>
        <translation>正在把 %1 导入数据库……</translation>
    </message>
    <message numerus="yes">
        <source>%Ln row(s) done</source>
        <translation>
            <numerusform>已处理 %Ln 行</numerusform>
        </translation>
    </message>
    <message>
        <source>XML files, also compressed or archived (%1)</source>
        <translation>XML文件，含压缩或归档的（%1）</translation>
    </message>
    <message>
        <source>All files (%1)</source>
        <translation>所有文件（%1）</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message numerus="yes">
        <source>%Ln record(s) read (%1)</source>
        <translation>
            <numerusform>已读取 %Ln 条记录（%1）</numerusform>
        </translation>
    </message>
    <message>
        <source>Load Options…</source>
        <translation>载入选项…</translation>
    </message>
    <message>
        <source>Attributes, nested records and texts holding &quot;//&quot; for the loads from now on</source>
        <translation>此后各次载入的属性、嵌套记录和含有“//”的文本</translation>
    </message>
    <message>
        <source>attributes</source>
        <translation>属性</translation>
    </message>
    <message>
        <source>nested records</source>
        <translation>嵌套记录</translation>
    </message>
    <message>
        <source>texts with &quot;//&quot;</source>
        <translation>含“//”的文本</translation>
    </message>
    <message>
        <source>%1 (%2) - XML to Database</source>
        <translation>%1（%2）- XML导入数据库</translation>
    </message>
    <message>
        <source>The load options could not be saved; they hold until the window is closed.</source>
        <translation>载入选项无法保存；它们在窗口关闭之前有效。</translation>
    </message>
    <message>
        <source>Columns</source>
        <translation>列</translation>
    </message>
    <message>
        <source>Default columns (varchar(150))</source>
        <translation>默认列（varchar(150)）</translation>
    </message>
    <message>
        <source>Columns that fit (each as long as its longest value)</source>
        <translation>按值定长的列（每列与其最长的值一样长）</translation>
    </message>
    <message>
        <source>Typed columns (numbers, dates and booleans by their values)</source>
        <translation>按值定类型的列（按值识别数字、日期和布尔值）</translation>
    </message>
    <message>
        <source>The column policy could not be saved.</source>
        <translation>无法保存列策略。</translation>
    </message>
    <message>
        <source>Import Options…</source>
        <translation>导入选项…</translation>
    </message>
    <message>
        <source>What the import does with a table that is there: replace, append, truncate or upsert</source>
        <translation>导入时如何处理已有的表：替换、追加、清空后导入或按键更新</translation>
    </message>
    <message>
        <source>The settings file %1 names the import mode &quot;%2&quot; (key %3), which is none of replace, append, truncate or upsert; nothing was imported. Choose the mode in Import Options… on 导入到DB&apos;s context menu.</source>
        <translation>设置文件 %1 指定的导入模式“%2”（键 %3）不是 replace、append、truncate、upsert 之一；没有导入任何内容。请在“导入到DB”的右键菜单中的“导入选项…”里选择模式。</translation>
    </message>
    <message>
        <source>The upsert&apos;s key &quot;%1&quot; names no column; nothing was imported. Mend it in Import Options… on 导入到DB&apos;s context menu.</source>
        <translation>upsert 的键“%1”没有指定任何列；没有导入任何内容。请在“导入到DB”的右键菜单中的“导入选项…”里修改。</translation>
    </message>
    <message>
        <source>The upsert needs the columns that name a row; nothing was imported. Name them in Import Options… on 导入到DB&apos;s context menu.</source>
        <translation>upsert 需要指定标识一行的列；没有导入任何内容。请在“导入到DB”的右键菜单中的“导入选项…”里指定。</translation>
    </message>
    <message>
        <source>The import options could not be saved; they hold until the window is closed.</source>
        <translation>导入选项无法保存；在关闭窗口之前仍然有效。</translation>
    </message>
    <message>
        <source>Preview Import…</source>
        <translation>预览导入…</translation>
    </message>
    <message>
        <source>Preparing the preview of %1…</source>
        <translation>正在准备 %1 的预览…</translation>
    </message>
</context>
<context>
    <name>osmerin::TImportOptionsDialog</name>
    <message>
        <source>Import Options</source>
        <translation>导入选项</translation>
    </message>
    <message>
        <source>Replace: drop each table and create it anew</source>
        <translation>替换：删除每个表后重建</translation>
    </message>
    <message>
        <source>Append: keep the table and its rows, add the columns it lacks</source>
        <translation>追加：保留表和其中的记录，补上缺少的列</translation>
    </message>
    <message>
        <source>Truncate: keep the table, delete its rows, add the columns it lacks</source>
        <translation>清空后导入：保留表，删除其中的记录，补上缺少的列</translation>
    </message>
    <message>
        <source>Upsert: a row whose key is there replaces that row</source>
        <translation>按键更新：键已存在的记录替换该行</translation>
    </message>
    <message>
        <source>Tables that are there:</source>
        <translation>已有的表：</translation>
    </message>
    <message>
        <source>COLUMN[,COLUMN] or ZP_TABLE=COLUMN;ZP_OTHER=COLUMN</source>
        <translation>列[,列] 或 ZP_表=列;ZP_另一表=列</translation>
    </message>
    <message>
        <source>Key of the upsert:</source>
        <translation>upsert 的键：</translation>
    </message>
    <message>
        <source>They hold for every import from now on, and are kept in the settings file %1.</source>
        <translation>从现在起对每次导入都有效，并保存在设置文件 %1 中。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>The upsert needs the columns that name a row.</source>
        <translation>upsert 需要指定标识一行的列。</translation>
    </message>
    <message>
        <source>&quot;%1&quot; names no column.</source>
        <translation>“%1”没有指定任何列。</translation>
    </message>
</context>
<context>
    <name>osmerin::TLoadOptionsDialog</name>
    <message>
        <source>Load Options</source>
        <translation>载入选项</translation>
    </message>
    <message>
        <source>Attributes become fields (columns @NAME)</source>
        <translation>属性成为字段（列 @名称）</translation>
    </message>
    <message>
        <source>Nested records keep tables of their own (#ROW, P#ROW)</source>
        <translation>嵌套的记录保留自己的表（#ROW、P#ROW）</translation>
    </message>
    <message>
        <source>Load texts holding &quot;//&quot; (web addresses, say)</source>
        <translation>载入含有“//”的文本（例如网址）</translation>
    </message>
    <message>
        <source>Without it the load&apos;s rule leaves a text holding &quot;//&quot; out of the tree, and its field stays empty.</source>
        <translation>不选此项时，载入规则不把含有“//”的文本放入树中，其字段为空。</translation>
    </message>
    <message>
        <source>They hold for every load from now on, and are kept in the settings file %1.</source>
        <translation>这些选项用于此后的每次载入，并保存在设置文件 %1 中。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>osmerin::TPreviewDialog</name>
    <message>
        <source>Preview Import</source>
        <translation>预览导入</translation>
    </message>
    <message>
        <source>The tables the import would make, with their first rows; nothing has been written. The import writes the tables checked.</source>
        <translation>导入会建立的表及其前几行；尚未写入任何内容。导入只写入勾选的表。</translation>
    </message>
    <message numerus="yes">
        <source>ZP_%1 (%n row(s))</source>
        <translation>
            <numerusform>ZP_%1（%n 行）</numerusform>
        </translation>
    </message>
    <message>
        <source>Import the Checked Tables</source>
        <translation>导入勾选的表</translation>
    </message>
</context>
</TS>
