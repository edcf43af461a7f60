#!/usr/bin/python3
"""Runs the documentation: every code block of README.md and docs/*.md.

    /usr/bin/python3 tests/docs/run_docs.py SOURCE_DIR BUILD_DIR CXX [page.md ...]

The build tree is installed into HOME/.local of a scratch home, which is the
HOME of everything the pages run, so the README's `~/.local` is real.

Fenced blocks, by their language:
- cpp: compiled against the installed package (its pkg-config flags, plus
  -lGL) and run. A block that opens with `#include <orbitview/...>` begins a
  new program; any other block continues the program above it, as the reader
  reads it. #include lines go to the top of the file, the rest into main, so
  a block may `return 1;`; each block opens a scope inside the one above it,
  so it may declare a name again. A `//` comment that states `expr == number` (one or
  more, separated by commas; the number may be inf or nan) is checked at that
  point, exactly. A header named as `camera/X.h` rather than by its include
  path <orbitview/camera/X.h> is an error.
- python: run by /usr/bin/python3 against the installed package, all blocks
  of a page in one namespace, in order. `expr  # -> value` is checked:
  value is evaluated and compared exactly (np.array_equal for arrays).
- sh: run by bash -euo pipefail from the source tree; exported variables
  carry on to the page's next sh and cmake blocks. A `python3` first on PATH
  that is not /usr/bin/python3 stands in for a virtual environment's or a
  pyenv shim, so a bare `python3` fails.
- cmake: the lines of a consumer's CMakeLists.txt, configured and built (an
  app.cpp including <orbitview/orbitview.h>) in the environment of the
  page's sh blocks above it.
- output: what the block before it prints, compared line by line.
- text: shown, never run.
Any block whose line above reads `_Not run by the documentation test: <reason>._`
is shown and not run. Each page may declare a prelude that its programs or
its Python namespace start from, visible in the page's source:
    <!-- prelude cpp          (or: python)
    ...
    -->
Any other fence is an error, as is a command in an indented block.
"""

import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

ILLUSTRATION = re.compile(r"^_Not run by the documentation test: (.+)\._$")
FENCE = re.compile(r"^(```+|~~~+)\s*([^\s`]*)\s*$")
PRELUDE = re.compile(r"^<!--\s*prelude\s+(cpp|python)\s*$")
LANGUAGES = {
    "cpp": "cpp", "c++": "cpp",
    "python": "python", "py": "python",
    "sh": "sh", "bash": "sh", "shell": "sh",
    "cmake": "cmake",
    "output": "output",
    "text": "text",
}
# The first word of a line that a reader would type into a shell.
COMMAND_WORDS = re.compile(
    r"^(?:[A-Z_]+=\S+\s+)*(cmake|ctest|bash|sh|python3?|/usr/bin/python3|pip3?|apt-get|"
    r"sudo|pkg-config|g\+\+|clang\+\+|build/\S+|\./\S+)(\s|$)")
BARE_PYTHON = re.compile(r"(?<![\w/.-])python3?(?=\s+[-\w./\"'$])")
CHECK_CPP = re.compile(
    r"([A-Za-z_][\w.\[\]]*(?:\(\))?)\s*==\s*"
    r"([-+]?(?:inf\b|nan\b|(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?))")
CPP_LITERALS = {"inf": "HUGE_VAL", "+inf": "HUGE_VAL", "-inf": "-HUGE_VAL", "nan": "NAN"}
HEADER_WITHOUT_PREFIX = re.compile(r"^(geometry|camera)/[\w/]+\.h$")
CHECK_PY = re.compile(r"^(\s*)(.*?)\s+#\s*->\s*(.+)$")


class DocError(Exception):
    pass


@dataclass
class Block:
    page: Path
    line: int  # of the first line of code, 1-based
    language: str
    code: str
    illustration: str | None = None
    output: "Block | None" = None


@dataclass
class Page:
    path: Path
    name: str
    blocks: list = field(default_factory=list)
    preludes: dict = field(default_factory=dict)


def parse(path, name):
    page = Page(path, name)
    lines = path.read_text(encoding="utf-8").splitlines()
    i = 0
    previous_text = []
    previous_block = None
    while i < len(lines):
        line = lines[i]
        prelude = PRELUDE.match(line.strip())
        if prelude:
            end = next((j for j in range(i + 1, len(lines)) if lines[j].strip() == "-->"), None)
            if end is None:
                raise DocError(f"{name}:{i + 1}: prelude comment never closed by a line '-->'")
            if prelude.group(1) in page.preludes:
                raise DocError(f"{name}:{i + 1}: a second {prelude.group(1)} prelude")
            page.preludes[prelude.group(1)] = (i + 2, "\n".join(lines[i + 1:end]))
            i = end + 1
            continue
        fence = FENCE.match(line)
        if fence:
            marker, info = fence.group(1), fence.group(2).lower()
            end = next((j for j in range(i + 1, len(lines))
                        if lines[j].strip().startswith(marker[0] * len(marker))
                        and not lines[j].strip().strip(marker[0])), None)
            if end is None:
                raise DocError(f"{name}:{i + 1}: code block never closed")
            if info not in LANGUAGES:
                raise DocError(
                    f"{name}:{i + 1}: cannot classify a block fenced as '{info or '(nothing)'}'; "
                    f"use one of {', '.join(sorted(set(LANGUAGES)))}")
            above = [t for t in previous_text if t.strip()]
            note = ILLUSTRATION.match(above[-1].strip()) if above else None
            block = Block(path, i + 2, LANGUAGES[info], "\n".join(lines[i + 1:end]),
                          note.group(1) if note else None)
            if block.language == "output":
                if previous_block is None or previous_text and any(t.strip() for t in previous_text):
                    raise DocError(f"{name}:{i + 1}: an output block must follow the block "
                                   f"whose output it shows, with nothing between them")
                previous_block.output = block
            else:
                page.blocks.append(block)
            previous_block = block
            previous_text = []
            i = end + 1
            continue
        if line.startswith("    ") and not previous_text_is_list(previous_text):
            if COMMAND_WORDS.match(line.strip()):
                raise DocError(f"{name}:{i + 1}: a command in an indented block; fence it as "
                               f"```sh, or mark it as not run, with the reason")
        previous_text.append(line)
        i += 1
    return page


def previous_text_is_list(text):
    above = [t for t in text if t.strip() and not t.startswith("    ")]
    return bool(above) and re.match(r"^\s*([-*+]|\d+\.)\s", above[-1]) is not None and \
        text[-1].strip() != ""


def lint_interpreter(page):
    """A bare python3 in a command names whichever interpreter comes first on PATH."""
    problems = []
    for block in page.blocks:
        if block.language != "sh":
            continue
        for n, line in enumerate(block.code.splitlines()):
            if BARE_PYTHON.search(line.split("#", 1)[0]):
                problems.append(f"{page.name}:{block.line + n}: bare python3 in a command; say "
                                f"which interpreter: /usr/bin/python3 (Debian's)")
    text = page.path.read_text(encoding="utf-8")
    for n, line in enumerate(text.splitlines(), 1):
        for span in re.findall(r"`([^`]+)`", line):
            if BARE_PYTHON.search(span) and not line.startswith(("```", "~~~")):
                problems.append(f"{page.name}:{n}: bare python3 in `{span}`; say which "
                                f"interpreter: /usr/bin/python3 (Debian's)")
            if HEADER_WITHOUT_PREFIX.match(span):
                problems.append(f"{page.name}:{n}: the header `{span}` is included as "
                                f"<orbitview/{span}>: name it so")
    return problems


# ---------------------------------------------------------------- C++

CPP_SUPPORT = r"""
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace docs {
inline int failures = 0;
inline void begin(const char* where) {
    std::fflush(stdout);
    std::printf("\x1e%s\n", where);
    std::fflush(stdout);
}
inline void check(double actual, double stated, const char* where, const char* what) {
    if (actual == stated || (std::isnan(actual) && std::isnan(stated))) return;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: the text says %s, the program gives %.17g\n", where, what, actual);
    ++failures;
}
}  // namespace docs
"""


def cpp_programs(page):
    """Lists of blocks, one per program."""
    programs = []
    for block in page.blocks:
        if block.language != "cpp" or block.illustration:
            continue
        first = next((l.strip() for l in block.code.splitlines() if l.strip()), "")
        if first.startswith("#include <orbitview/") or not programs:
            programs.append([])
        programs[-1].append(block)
    return programs


def cpp_source(page, program, function):
    includes, body = [], []
    prelude = page.preludes.get("cpp")
    if prelude:
        start, code = prelude
        for n, line in enumerate(code.splitlines()):
            target = includes if line.lstrip().startswith("#include") else body
            target.append(f'#line {start + n} "{page.name}"')
            target.append(line)
    for block in program:
        # Each block opens a scope inside the one above: it sees what those
        # declared, and may declare a name again for an example of its own.
        body.append(f'{{ docs::begin("{page.name}:{block.line}");')
        for n, line in enumerate(block.code.splitlines()):
            where = f"{page.name}:{block.line + n}"
            target = includes if line.lstrip().startswith("#include") else body
            target.append(f'#line {block.line + n} "{page.name}"')
            target.append(line.replace("int main(", "int docs_unused_main("))
            comment = line.split("//", 1)[1] if "//" in line else ""
            if "==" in comment:
                checks = CHECK_CPP.findall(comment)
                if not checks:
                    raise DocError(f"{where}: a comment with '==' that states no "
                                   f"'expression == number'")
                code = line.split("//", 1)[0].rstrip()
                if code and not code.endswith((";", "}", "{")):
                    raise DocError(f"{where}: a checked comment must end a statement")
                for expression, number in checks:
                    text = f"{expression} == {number}"
                    literal = CPP_LITERALS.get(number, number)
                    body.append(f'docs::check({expression}, {literal}, "{where}", "{text}");')
    return "\n".join([*includes, '#line 1 "docs-support"', CPP_SUPPORT,
                      f"int {function}() {{", *body, "}" * len(program), "return 0;", "}", ""])


def run_cpp(pages, work, cxx, pkg_env):
    programs = []
    for page in pages:
        for program in cpp_programs(page):
            programs.append((page, program, f"docs_{len(programs)}"))
    if not programs:
        return []
    sources = []
    for page, program, function in programs:
        source = work / f"{function}.cpp"
        source.write_text(cpp_source(page, program, function), encoding="utf-8")
        sources.append(source)
    driver = work / "docs_main.cpp"
    calls = "\n".join(f"    status |= {f}();" for _, _, f in programs)
    declarations = "\n".join(f"int {f}();" for _, _, f in programs)
    # docs::failures is an inline variable: one object across the programs.
    driver.write_text(f"#include <cstdio>\nnamespace docs {{ inline int failures = 0; }}\n"
                      f"{declarations}\nint main() {{\n    int status = 0;\n{calls}\n"
                      f"    std::fflush(stdout);\n    return status != 0 || docs::failures != 0;\n}}\n")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "orbitview"], env=pkg_env,
                           capture_output=True, text=True)
    if flags.returncode != 0:
        return [f"pkg-config cannot find the installed package: {flags.stderr.strip()}"]
    cflags = shlex.split(flags.stdout)
    binary = work / "docs_cpp"
    compile_ = [cxx, "-O1", "-Wall", "-Wno-unused-variable", "-Wno-unused-but-set-variable",
                *[f for f in cflags if not f.startswith(("-L", "-l"))],
                *map(str, sources), str(driver),
                *[f for f in cflags if f.startswith(("-L", "-l"))], "-lGL", "-o", str(binary)]
    result = subprocess.run(compile_, capture_output=True, text=True)
    if result.returncode != 0:
        return ["C++ blocks do not compile against the installed package:\n" + result.stderr]
    run = subprocess.run([str(binary)], capture_output=True, text=True, cwd=work, timeout=120)
    problems = [l for l in run.stderr.splitlines() if l.strip()]
    if run.returncode != 0 and not problems:
        problems.append(f"the C++ blocks' program exited with status {run.returncode}")
    outputs = split_outputs(run.stdout)
    for page, program, _ in programs:
        for block in program:
            problems += compare_output(block, page, outputs.get(f"{page.name}:{block.line}", ""))
    return problems


def split_outputs(stdout):
    outputs, current = {}, None
    for line in stdout.splitlines(keepends=True):
        if line.startswith("\x1e"):
            current = line[1:].strip()
            outputs[current] = ""
        elif current is not None:
            outputs[current] += line
    return outputs


def compare_output(block, page, actual):
    if block.output is None:
        return []
    stated = [l.rstrip() for l in block.output.code.strip("\n").splitlines()]
    got = [l.rstrip() for l in actual.strip("\n").splitlines()]
    if stated == got:
        return []
    return [f"{page.name}:{block.output.line}: the text shows\n    " + "\n    ".join(stated)
            + "\n  but the block above prints\n    " + "\n    ".join(got)]


# ---------------------------------------------------------------- Python

PYTHON_DRIVER = r"""
import contextlib, io, json, sys, traceback
spec = json.load(open(sys.argv[1]))
namespace = {"__name__": "__main__"}
results = []
def check(actual, stated, where, text):
    import numpy as np
    same = np.array_equal(actual, stated, equal_nan=True) if (
        isinstance(actual, np.ndarray) or isinstance(stated, np.ndarray)) else (
        actual == stated or (actual != actual and stated != stated))
    if not same:
        raise AssertionError(f"{where}: the text says {text}, the code gives {actual!r}")
namespace["__docs_check"] = check
for block in spec:
    out = io.StringIO()
    error = None
    try:
        with contextlib.redirect_stdout(out):
            exec(compile(block["code"], block["file"], "exec"), namespace)
    except BaseException:
        error = traceback.format_exc(limit=-3)
    results.append({"where": block["where"], "stdout": out.getvalue(), "error": error})
    if error:
        break
json.dump(results, open(sys.argv[2], "w"))
"""


def python_code(page, block):
    """The block's code, padded so that tracebacks give the page's line numbers."""
    lines = []
    for n, line in enumerate(block.code.splitlines()):
        match = CHECK_PY.match(line)
        if match and not match.group(2).lstrip().startswith("#"):
            indent, expression, stated = match.groups()
            where = f"{page.name}:{block.line + n}"
            line = (f"{indent}__docs_check(({expression}), ({stated}), {where!r}, "
                    f"{(expression + ' -> ' + stated)!r})")
        lines.append(line)
    return "\n" * (block.line - 1) + "\n".join(lines) + "\n"


def run_python(page, work, env):
    blocks = [b for b in page.blocks if b.language == "python" and not b.illustration]
    if not blocks:
        return []
    spec = []
    if "python" in page.preludes:
        start, code = page.preludes["python"]
        spec.append({"where": f"{page.name}:{start} (prelude)", "file": page.name,
                     "code": "\n" * (start - 1) + code + "\n"})
    for block in blocks:
        spec.append({"where": f"{page.name}:{block.line}", "file": page.name,
                     "code": python_code(page, block)})
    stem = page.name.replace("/", "_")
    (work / f"{stem}.json").write_text(json.dumps(spec))
    (work / "python_driver.py").write_text(PYTHON_DRIVER)
    result_path = work / f"{stem}.results.json"
    run = subprocess.run(["/usr/bin/python3", str(work / "python_driver.py"),
                          str(work / f"{stem}.json"), str(result_path)],
                         env=env, cwd=work, capture_output=True, text=True, timeout=300)
    if run.returncode != 0 or not result_path.exists():
        return [f"{page.name}: the Python blocks could not be run:\n{run.stderr}"]
    results = {r["where"]: r for r in json.loads(result_path.read_text())}
    problems = []
    for block in blocks:
        result = results.get(f"{page.name}:{block.line}")
        if result is None:
            continue
        if result["error"]:
            problems.append(f"{page.name}:{block.line}: the Python block fails:\n"
                            + result["error"])
            continue
        problems += compare_output(block, page, result["stdout"])
    prelude = results.get(f"{page.name}:{page.preludes.get('python', (0,))[0]} (prelude)")
    if prelude and prelude["error"]:
        problems.append(f"{prelude['where']}: the prelude fails:\n{prelude['error']}")
    return problems


# ---------------------------------------------------------------- shell and CMake

def run_shell(page, source, work, env):
    problems = []
    state = work / f"{page.name.replace('/', '_')}.env"
    state.write_text("")
    for block in page.blocks:
        if block.illustration or block.language not in ("sh", "cmake"):
            continue
        where = f"{page.name}:{block.line}"
        if block.language == "sh":
            script = f"set -euo pipefail\n. {shlex.quote(str(state))}\n{block.code}\n" \
                     f"export -p > {shlex.quote(str(state))}\n"
            run = subprocess.run(["bash", "-c", script], cwd=source, env=env,
                                 capture_output=True, text=True, timeout=600)
            if run.returncode != 0:
                problems.append(f"{where}: the shell block fails with status {run.returncode}:\n"
                                f"{block.code}\n--- its output:\n{run.stdout[-2000:]}"
                                f"{run.stderr[-2000:]}")
                break
            problems += compare_output(block, page, run.stdout)
        else:
            project = work / f"cmake-{page.name.replace('/', '_')}-{block.line}"
            project.mkdir()
            (project / "app.cpp").write_text(
                "#include <orbitview/orbitview.h>\n#include <cstdio>\n"
                "int main() { std::printf(\"%.17g\\n\", orbitview::Vec3(3, 0, 4)"
                ".normalized().x); }\n")
            (project / "CMakeLists.txt").write_text(
                "cmake_minimum_required(VERSION 3.25)\nproject(app CXX)\n"
                f"add_executable(app app.cpp)\n{block.code}\n")
            script = f"set -euo pipefail\n. {shlex.quote(str(state))}\n" \
                     f"cmake -S {project} -B {project}/build -G Ninja >/dev/null\n" \
                     f"cmake --build {project}/build >/dev/null\n{project}/build/app\n"
            run = subprocess.run(["bash", "-c", script], cwd=source, env=env,
                                 capture_output=True, text=True, timeout=300)
            if run.returncode != 0 or run.stdout.strip() != "0.60000000000000009":
                problems.append(f"{where}: a project with these lines does not build and run "
                                f"against the installed package, in the environment the page "
                                f"has set up:\n{run.stdout[-2000:]}{run.stderr[-3000:]}")
    return problems


# ---------------------------------------------------------------- main

def main(argv):
    if len(argv) < 4:
        print(__doc__)
        return 2
    source, build, cxx = Path(argv[1]).resolve(), Path(argv[2]).resolve(), argv[3]
    names = argv[4:] or ["README.md"] + sorted(
        str(p.relative_to(source)) for p in (source / "docs").glob("*.md"))
    problems = []
    pages = []
    for name in names:
        try:
            pages.append(parse(source / name, name))
        except DocError as error:
            problems.append(str(error))
    for page in pages:
        problems += lint_interpreter(page)

    work = Path(tempfile.mkdtemp(prefix="orbitview-docs-"))
    try:
        home = work / "home"
        prefix = home / ".local"
        install = subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix)],
                                 capture_output=True, text=True)
        if install.returncode != 0:
            print(f"cannot install the build tree:\n{install.stderr}")
            return 1
        # A python3 that is not Debian's comes first on PATH, as a venv's or pyenv's would.
        shims = work / "shims"
        shims.mkdir()
        shim = shims / "python3"
        shim.write_text("#!/bin/sh\necho \"this python3 ($0) is not Debian's /usr/bin/python3: "
                        "it has no numpy and no orbitview\" >&2\nexit 1\n")
        shim.chmod(0o755)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("PYTHON", "CMAKE_", "PKG_CONFIG", "LD_PRELOAD", "CTEST"))}
        env.update(HOME=str(home), PATH=f"{shims}:{os.environ.get('PATH', '/usr/bin:/bin')}",
                   PYTHONDONTWRITEBYTECODE="1")
        pkg_env = dict(env, PKG_CONFIG_PATH=str(prefix / "lib" / "pkgconfig"))

        cpp_work = work / "cpp"
        cpp_work.mkdir()
        problems += run_cpp(pages, cpp_work, cxx, pkg_env)
        for page in pages:
            problems += run_python(page, work, env)
            problems += run_shell(page, source, work, env)

        counts = {}
        for page in pages:
            for block in page.blocks:
                key = "not run" if block.illustration else block.language
                counts[key] = counts.get(key, 0) + 1
        print(f"{len(pages)} pages; blocks: "
              + ", ".join(f"{n} {k}" for k, n in sorted(counts.items())))
    finally:
        if problems or os.environ.get("ORBITVIEW_DOCS_KEEP"):
            print(f"work files kept in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    for problem in problems:
        print("FAIL " + problem, file=sys.stderr)
    if not problems:
        print("ok: every block that is run gives what the text says")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
