#!/usr/bin/env python3
"""Checks that the commands, options and connection settings the README, docs/reference.md
and the manual pages show are ones the programs accept.

    check_docs.py SOURCE_DIR BUILD_DIR

- Every command line of a ```sh block of the documents, every osmerin-cli line of their other
  code blocks, and every line of the pages' EXAMPLES runs in a scratch folder (examples/ and
  staff.xml beside it, the programs of BUILD_DIR first on PATH). An import into a server runs
  as `osmerin-cli sql` with the same setting, which parses it and connects to nothing; an
  absolute SQLite Data Source moves into the scratch folder. Each must exit 0, or the status a
  trailing `# exits N` names.
- Every option of the pages' SYNOPSIS runs with its command; every option shown after
  `osmerin-cli COMMAND` anywhere is one that command's SYNOPSIS lists.
- Every connection setting shown (code blocks, inline code, the pages' forms with their
  placeholders filled in) parses; every key the page lists as read is read (a value no key
  takes is refused, where an unknown key with that value is not); every Provider and URL scheme
  shown is taken.
- A settings file shown in an ```ini block is imported through, and its value unquoted is
  refused with the words the documents quote.
- Every link between README.md, CONTRIBUTING.md and docs/*.md reaches its file and heading.
Lines with placeholders (FILE, STRING, [...]) are syntax: only their options are checked.
"""
import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

SOURCE, BUILD = (os.path.abspath(a) for a in sys.argv[1:3])
DOCUMENTS = ["README.md", "docs/reference.md"]
PAGES = ["packaging/osmerin-cli.1", "packaging/osmerin.1"]
PAGES += [p.replace("packaging/", "packaging/zh_CN/") for p in PAGES
          if os.path.exists(os.path.join(BUILD, p.replace("packaging/", "packaging/zh_CN/")))]

failures = []
counts = {"commands run": 0, "options": 0, "settings": 0, "keys": 0}


def fail(where, what):
    failures.append(f"{where}: {what}")


# --- reading the documents -------------------------------------------------------------------

def markdown_blocks(text):
    """(info, [lines]) of every fenced block and every indented block."""
    blocks, lines, i = [], text.split("\n"), 0
    while i < len(lines):
        fence = re.match(r"^\s*```(\w*)", lines[i])
        if fence:
            body, i = [], i + 1
            while i < len(lines) and not re.match(r"^\s*```", lines[i]):
                body.append(lines[i])
                i += 1
            blocks.append((fence.group(1), body))
        elif re.match(r"^ {4,}\S", lines[i]) and (i == 0 or not lines[i - 1].strip()):
            body = []
            while i < len(lines) and (re.match(r"^ {4,}\S", lines[i]) or not lines[i].strip()):
                body.append(lines[i].strip())
                i += 1
            blocks.append(("", [b for b in body if b]))
            continue
        i += 1
    return blocks


def inline_spans(text):
    return re.findall(r"`([^`\n]+)`", text)


def rendered(page):
    """The page as plain text, one paragraph a line (no filling into the width)."""
    out = subprocess.run(["groff", "-k", "-man", "-Tutf8", "-rLL=4000n", "-rHY=0", "-P-cbou",
                          os.path.join(BUILD, page)], capture_output=True, text=True, check=True)
    return out.stdout.replace("\u2010", "-").replace("\u2212", "-")


def sections(text):
    """Section name -> its lines, of a rendered page."""
    result, name = {}, None
    for line in text.split("\n"):
        if line.strip() and not line[0].isspace():  # a heading stands at the left edge
            name = line.strip()
            result[name] = []
        elif name:
            result[name].append(line)
    return result


def joined(lines):
    """Code lines with their `\\` continuations joined."""
    out, held = [], ""
    for line in lines:
        if line.rstrip().endswith("\\"):
            held += line.rstrip()[:-1] + " "
        else:
            out.append(held + line)
            held = ""
    return out


PLACEHOLDER = re.compile(r"\bFILE\b|\bSTRING\b|\[|\bCOMMAND\b| \| --|\bOUT\b|文件|设置")
CLI = r"(?:build/cli/)?osmerin-cli"


def is_cli_line(line):
    return re.match(r"^(\$ )?(\w+=\S+ )*" + CLI + r"\b", line) or re.search(r"\| *" + CLI + r"\b", line)


# --- running ---------------------------------------------------------------------------------

scratch = tempfile.mkdtemp(prefix="osmerin-docs-")
home = os.path.join(scratch, "home")
os.makedirs(home)
os.symlink(os.path.join(SOURCE, "examples"), os.path.join(scratch, "examples"))
os.symlink(BUILD, os.path.join(scratch, "build"))
shutil.copy(os.path.join(SOURCE, "examples/staff.xml"), os.path.join(scratch, "staff.xml"))
with open(os.path.join(SOURCE, "examples/staff.xml"), "rb") as f, \
        gzip.open(os.path.join(scratch, "staff.xml.gz"), "wb") as g:
    g.write(f.read())

ENV = {k: v for k, v in os.environ.items()
       if k not in ("OSMERIN_CONNECTION", "OSMERIN_PASSWORD", "XDG_CONFIG_HOME",
                    "DISPLAY", "WAYLAND_DISPLAY")}
# In English, whose words the documents quote.
ENV.update(HOME=home, QT_QPA_PLATFORM="offscreen", OSMERIN_LANG="en",
           PATH=os.pathsep.join([os.path.join(BUILD, "cli"), os.path.join(BUILD, "app"),
                                 ENV.get("PATH", "")]))


def run(command, stdin=None):
    p = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=scratch, env=ENV,
                       capture_output=True, text=True, timeout=120, input=stdin)
    return p.returncode, p.stdout + p.stderr


def cli(args):
    return run(" ".join(shlex.quote(a) for a in ["osmerin-cli"] + args))


def is_sqlite(setting):
    return bool(re.search(r"provider\s*=\s*\"?sqlite", setting, re.I))


def local(setting):
    """An SQLite setting with an absolute file moved into the scratch folder."""
    return re.sub(r"(Data Source=)(/[^;\"']*)",
                  lambda m: m.group(1) + os.path.join(scratch, os.path.basename(m.group(2))), setting)


def runnable(line):
    """The line as the check runs it, and the exit status it must give."""
    expected = 0
    m = re.search(r"#\s*exits (\d+)\s*$", line)
    if m:
        expected = int(m.group(1))
    line = local(line)
    settings = re.findall(r"--connection[= ]+\"([^\"]*)\"", line)
    settings += re.findall(r"OSMERIN_CONNECTION=\"([^\"]*)\"", line)
    if any(not is_sqlite(s) for s in settings):
        line = re.sub(r"(" + CLI + r") import\b", r"\1 sql", line)
    return line, expected


def check_line(where, line):
    command, expected = runnable(line)
    counts["commands run"] += 1
    status, output = run(command)
    if status != expected:
        fail(where, f"`{line}` exited {status}, not {expected}:\n{output}")


# --- what the documents show -----------------------------------------------------------------

documents = {d: open(os.path.join(SOURCE, d), encoding="utf-8").read() for d in DOCUMENTS}
pages = {p: rendered(p) for p in PAGES}

# Commands, in the order shown.
for name, text in documents.items():
    for info, block in markdown_blocks(text):
        for line in joined(block):
            shown = line.strip()
            if not shown or PLACEHOLDER.search(shown) or info in ("text", "ini", "xml"):
                continue
            if info == "sh" or is_cli_line(shown):
                check_line(name, re.sub(r"^\$ ", "", shown))
for page, text in pages.items():
    for line in sections(text).get("EXAMPLES", []) + sections(text).get("示例", []):
        # The examples stand indented below their sentences.
        if re.match(r"^ {10,}\S", line) and not PLACEHOLDER.search(line):
            check_line(page, line.strip())

# Options: each command's options as its SYNOPSIS lists them, each run once.
synopsis = {}
for page, text in pages.items():
    if "osmerin-cli" not in os.path.basename(page):
        continue
    for line in sections(text).get("SYNOPSIS", []) + sections(text).get("概要", []):
        # "osmerin-cli (tree|sql|import|plan) --help" stands for each of the commands.
        m = re.match(r"^\s*osmerin-cli(?: (tree|sql|import|plan|\([a-z|]+\)))?(?:\s|$)(.*)", line)
        if m:
            for command in (m.group(1) or "").strip("()").split("|"):
                synopsis.setdefault(command, set()).update(re.findall(r"--[a-z][a-z-]*", m.group(2)))
if not {"tree", "sql", "import", "plan", ""} <= synopsis.keys():
    fail("osmerin-cli.1", f"the SYNOPSIS lacks a command: {sorted(synopsis)}")
for command, options in sorted(synopsis.items()):
    for option in sorted(options):
        args = [command, option] if command else [option]
        if option == "--connection":
            args.append("Provider=SQLite;Data Source=opt.db")
        if option == "--dialect":
            args.append("postgresql")
        if option == "--mode":
            args.append("append")
        if option == "--key":
            args.append("NAME")
        if option == "--rejects":
            args.append("opt-rejects.csv")
        if option == "--report":
            args.append("json")
        if option == "--columns":
            args.append("fit")
        if option in ("--tables", "--skip-tables"):
            args.append("ZP_PERSON")
        if command:
            args.append("examples/staff.xml")
        if command == "import" and option != "--connection":
            args += ["--connection", "Provider=SQLite;Data Source=opt.db"]
        counts["options"] += 1
        status, output = cli([a for a in args if a])
        if status != 0:
            fail("osmerin-cli.1 SYNOPSIS", f"osmerin-cli {' '.join(args)} exited {status}:\n{output}")
for option in ("--help", "--version"):
    status, output = run(f"osmerin {option}")
    if status != 0:
        fail("osmerin.1", f"osmerin {option} exited {status}:\n{output}")

every_option = set().union(*synopsis.values()) if synopsis else set()
texts = dict(documents, **pages)
for name, text in texts.items():
    shown = inline_spans(text) if name.endswith(".md") else []
    shown += text.split("\n")
    for span in shown:
        for m in re.finditer(CLI + r"(?: (tree|sql|import)\b)?((?: +(?:--?[a-z][\w-]*|\"[^\"]*\"|[^\s|;`\"]+))*)", span):
            command = m.group(1) or ""
            for option in re.findall(r"(?<![\w-])--[a-z][a-z-]*", m.group(2)):
                allowed = synopsis.get(command, set()) if command else every_option
                if option not in allowed:
                    fail(name, f"osmerin-cli {command} {option} is not in the SYNOPSIS ({m.group(0)})")

# Connection settings: every one shown parses.
FILL = [(r"\[,PORT\]", ",5432"), (r"\bHOST\\INSTANCE\b", r"dbhost\\SQLEXPRESS"), (r"\bHOST\b", "dbhost"),
        (r"\bPORT\b", "5432"), (r"\bDB\b", "hr"), (r"\bUSER\b", "me"), (r"\bPASSWORD\b", "secret"),
        (r"\bSECONDS\b", "5"), (r"\bFILE\b", "filled.db")]
SETTING = re.compile(r"^(?:Provider=|Driver=|DSN=|FileDSN=|(?:postgres|postgresql|mariadb|mysql)://)")


def filled(setting):
    for pattern, value in FILL:
        setting = re.sub(pattern, value, setting)
    return setting


shown_settings = set()
for name, text in documents.items():
    candidates = inline_spans(text)
    for info, block in markdown_blocks(text):
        candidates += [re.split(r"\s{2,}", line.strip())[0] for line in block]
    shown_settings.update((name, c) for c in candidates if SETTING.match(c) and "…" not in c
                          and "..." not in c.replace("Password=...", "") and re.search(r";|://", c))
for page, text in pages.items():
    for line in text.split("\n"):
        for c in re.split(r"\s{2,}", line.strip()):
            if SETTING.match(c) and "..." not in c:
                shown_settings.add((page, c))
counts["settings"] = len(shown_settings)
for name, setting in sorted(shown_settings):
    status, output = cli(["sql", "examples/staff.xml", "--connection", local(filled(setting))])
    if status != 0:
        fail(name, f"the setting {setting} is not taken:\n{output}")

# Keys: every key the page lists as read is read. A tag's value is kept for the keys the
# page says are refused.
keys, refused_values = set(), {}
page = pages.get("packaging/osmerin-cli.1", "")
start = page.find("The keys the program reads")
tag = []
for line in page[start:page.find("\nENVIRONMENT", start)].split("\n")[1:] if start >= 0 else []:
    if re.match(r"^ {7}\S", line):
        tag = [t.strip().partition("=") for t in line.strip().split(", ")]
        keys.update(key.strip() for key, _, _ in tag)
        continue
    if line.strip().startswith("Refused"):
        refused_values.update((key.strip(), value.strip()) for key, _, value in tag if value)
    m = re.match(r"^\s+Also (.*?)[:.]", line)
    if m:
        names = re.split(r"\b(?:except|in)\b", m.group(1))[0]
        keys.update(re.findall(r"[A-Z][A-Za-z_]*(?: [A-Z][a-z]+)*", names))
table = re.search(r"\| key \| also \|.*?\n\n", documents.get("docs/reference.md", ""), re.S)
for row in (table.group(0).split("\n")[2:] if table else []):
    cells = row.split("|")[1:3]
    for cell in cells:
        for span in inline_spans(cell):
            keys.add(span.split("=")[0].strip())
if len(keys) < 10:
    fail("osmerin-cli.1", f"the list of keys the program reads was not found: {sorted(keys)}")
base = "Provider=SQLOLEDB.1;Data Source=dbhost;"
status, output = cli(["sql", "examples/staff.xml", "--connection", base + 'Nosuchkey="x};y"'])
if status != 0:
    fail("check", f"an unknown key is refused, so the keys cannot be told apart:\n{output}")
counts["keys"] = len(keys)
for key in sorted(keys):
    value = refused_values.get(key, '"x};y"')
    status, output = cli(["sql", "examples/staff.xml", "--connection", f"{base}{key}={value}"])
    if status != 1:
        fail("osmerin-cli.1", f"the key {key} is not read: {base}{key}={value} exited {status}:\n{output}")

# Providers and URL schemes shown, and a URL's parameters.
alltext = "\n".join(texts.values())
providers = set(re.findall(r"Provider=([A-Za-z][\w.]*[\w])", alltext))
for m in re.finditer(r"may also be\s+(\w+)\.\.\.\s+or\s+(\w+)\.\.\.", alltext):
    providers.update([m.group(1) + "11", m.group(2) + "19"])
for provider in sorted(providers):
    setting = f"Provider={provider};Data Source=" + ("p.db" if provider.lower() == "sqlite" else "dbhost")
    status, output = cli(["sql", "examples/staff.xml", "--connection", setting])
    if status != 0:
        fail("documents", f"Provider={provider} is not taken:\n{output}")
for scheme in sorted(set(re.findall(r"\b(postgres|postgresql|mariadb|mysql)://", alltext))):
    status, output = cli(["sql", "examples/staff.xml", "--connection", f"{scheme}://me@dbhost/hr"])
    if status != 0:
        fail("documents", f"{scheme}:// is not taken:\n{output}")
for parameter in sorted(set(re.findall(r"\b(connect[_-]timeout)\b", alltext))):
    for value, expected in (("5", 0), ("x", 1)):
        url = f"postgresql://me@dbhost/hr?{parameter}={value}"
        status, output = cli(["sql", "examples/staff.xml", "--connection", url])
        if status != expected:
            fail("documents", f"{url} exited {status}, not {expected}:\n{output}")

# A settings file shown: imported through as shown, and refused unquoted as the documents say.
config = os.path.join(home, ".config", "Osmerin")
os.makedirs(config, exist_ok=True)
for name, text in documents.items():
    for info, block in markdown_blocks(text):
        if info != "ini" or not any(l.startswith("ConnectionString=") for l in block):
            continue
        quoted = local("\n".join(block)) + "\n"
        unquoted = re.sub(r'^ConnectionString="(.*)"$', r"ConnectionString=\1", quoted, flags=re.M)
        for ini, expected, words in ((quoted, 0, ""), (unquoted, 1, "needs Data Source=FILE")):
            with open(os.path.join(config, "Osmerin.ini"), "w") as f:
                f.write(ini)
            status, output = run("osmerin-cli import examples/staff.xml")
            if status != expected or words not in output:
                fail(name, f"the settings file\n{ini}gave {status}, not {expected} (with \"{words}\"):\n{output}")
        os.remove(os.path.join(config, "Osmerin.ini"))

# Links between the documents: each file and heading they name is there.
def anchors(path):
    text = open(path, encoding="utf-8").read()
    heads = re.findall(r"^#+ (.*)$", re.sub(r"```.*?```", "", text, flags=re.S), re.M)
    return {re.sub(r"[^\w\- ]", "", h.strip().lower()).replace(" ", "-") for h in heads}


markdown = [f for f in ["README.md", "CONTRIBUTING.md"] if os.path.exists(os.path.join(SOURCE, f))]
markdown += ["docs/" + f for f in sorted(os.listdir(os.path.join(SOURCE, "docs"))) if f.endswith(".md")]
for name in markdown:
    path = os.path.join(SOURCE, name)
    for target in re.findall(r"\]\(([^)\s]+)\)", open(path, encoding="utf-8").read()):
        if re.match(r"^\w+:", target):
            continue
        file, _, anchor = target.partition("#")
        linked = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
        if not os.path.exists(linked):
            fail(name, f"links to {target}, which is not there")
        elif anchor and linked.endswith(".md") and anchor not in anchors(linked):
            fail(name, f"links to {target}, which has no such heading")

shutil.rmtree(scratch, ignore_errors=True)
for f in failures:
    print(f, file=sys.stderr)
print(", ".join(f"{n} {what}" for what, n in counts.items()) + f"; {len(failures)} problems in "
      + ", ".join(DOCUMENTS + PAGES))
sys.exit(1 if failures else 0)
