#!/usr/bin/env python3
"""Lists every text the program translates that a .ts file leaves without a
finished translation.

lupdate finds tr(), QCoreApplication::translate() with a literal context and
QT_TRANSLATE_NOOP; this script adds what lupdate cannot see: the small
wrappers that fix a context (FormText, a file's own tr), texts handed over
as the result of a function (NotRegularImageText(), DestinationFaultText()),
and the helpers that take the caller's context as an argument, whose texts
are looked up under every context their callers pass.

Usage: check_translations.py SOURCE_ROOT TS_FILE... [--lupdate PATH] [--list]
Exit code 0 when every text has a finished translation in every file.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SOURCE_DIRS = ["app", "window", "tools", "engine", "disk", "platform"]
STRING = r'"(?:[^"\\]|\\.)*"'
LITERALS = r'((?:\s*' + STRING + r')+)'


def unescape(literals):
    parts = re.findall(STRING, literals)
    text = "".join(p[1:-1] for p in parts)
    return (text.replace('\\n', '\n').replace('\\t', '\t').replace('\\"', '"')
            .replace("\\'", "'").replace('\\\\', '\\'))


def sources(root):
    for d in SOURCE_DIRS:
        for base, _, files in os.walk(os.path.join(root, d)):
            for f in files:
                if f.endswith((".cpp", ".h")):
                    path = os.path.join(base, f)
                    with open(path, encoding="utf-8") as fh:
                        yield path, fh.read()


def strip_comments(code):
    # Line comments only outside strings, enough for this code base.
    return re.sub(r'^\s*//.*$', '', code, flags=re.M)


def lupdate_texts(root, lupdate):
    with tempfile.TemporaryDirectory() as tmp:
        ts = os.path.join(tmp, "all.ts")
        with open(ts, "w") as fh:
            fh.write('<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n<TS version="2.1"></TS>\n')
        subprocess.run([lupdate, "-silent", "-locations", "none"] + SOURCE_DIRS + ["-ts", ts],
                       cwd=root, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return set(read_ts(ts).keys())


def read_ts(path):
    out = {}
    for ctx in ET.parse(path).getroot().iter("context"):
        name = ctx.find("name").text
        for msg in ctx.iter("message"):
            tr = msg.find("translation")
            finished = tr is not None and (tr.text or "") != "" and tr.get("type") not in ("unfinished", "obsolete", "vanished")
            out[(name, msg.find("source").text or "")] = finished
    return out


def text_functions(files):
    """Functions that return translatable literals: name -> texts."""
    result = {}
    for _, code in files:
        for m in re.finditer(r'const char \*(\w+)\([^)]*\)\s*\{(.*?)\n\}', code, re.S):
            texts = [unescape(t) for t in re.findall(r'QT_TRANSLATE_NOOP\(\s*"\w+"\s*,' + LITERALS + r'\s*\)', m.group(2))]
            if texts:
                result[m.group(1)] = texts
    return result


def texts_of(arg, funcs):
    arg = arg.strip()
    m = re.fullmatch(LITERALS, arg, re.S)
    if m:
        return [unescape(m.group(1))]
    m = re.fullmatch(r'(\w+)\([^()]*\)', arg)
    if m and m.group(1) in funcs:
        return funcs[m.group(1)]
    return []


def call_args(code, start):
    """The text between the parenthesis opened before `start` and its match."""
    depth, i, quoted = 1, start, False
    while i < len(code) and depth:
        ch = code[i]
        if quoted:
            if ch == '\\':
                i += 1
            elif ch == '"':
                quoted = False
        elif ch == '"':
            quoted = True
        elif ch == '(':
            depth += 1
        elif ch == ')':
            depth -= 1
        i += 1
    return code[start:i - 1]


def split_args(text):
    args, depth, cur, quoted, i = [], 0, "", False, 0
    while i < len(text):
        ch = text[i]
        if quoted:
            cur += ch
            if ch == '\\':
                cur += text[i + 1]
                i += 1
            elif ch == '"':
                quoted = False
        elif ch == '"':
            quoted = True
            cur += ch
        elif ch in "(<[{":
            depth += 1
            cur += ch
        elif ch in ")>]}":
            depth -= 1
            cur += ch
        elif ch == ',' and depth == 0:
            args.append(cur)
            cur = ""
        else:
            cur += ch
        i += 1
    if cur.strip():
        args.append(cur)
    return args


def enclosing_class(code, pos):
    defs = list(re.finditer(r'^[\w:<>*& ]*?\b(\w+)::~?\w+\(', code[:pos], re.M))
    return defs[-1].group(1) if defs else None


def extra_texts(files):
    files = [(p, strip_comments(c)) for p, c in files]
    funcs = text_functions(files)
    found = set()

    # Wrappers with a fixed context: QString Name(const char *text) { return ...translate("Ctx", text); }
    for _, code in files:
        for w in re.finditer(r'QString (\w+)\(const char\s*\*\s*text\)\s*\{\s*return QCoreApplication::translate\("(\w+)", text\);',
                             code):
            name, ctx = w.groups()
            for call in re.finditer(r'(?<![\w:.>])' + name + r'\(' + LITERALS + r'\s*\)', code):
                found.add((ctx, unescape(call.group(1))))

    # tr(Func()) and QObject::tr(Func()) with a function that returns a text.
    for _, code in files:
        for m in re.finditer(r'(QObject::)?(?<![\w.>])tr\((\w+)\(\)\)', code):
            if m.group(2) not in funcs:
                continue
            ctx = "QObject" if m.group(1) else enclosing_class(code, m.start())
            if ctx:
                for t in funcs[m.group(2)]:
                    found.add((ctx, t))

    # Helpers that take the caller's context: texts per file, contexts from
    # the callers, through helpers that pass their own context on.
    helper_file = {}
    helper_slot = {}
    for path, code in files:
        for m in re.finditer(r'^\w[\w:<>*& ]*?\b(\w+)\(([^)]*const char \*context[^)]*)\)\s*\{', code, re.M):
            params = split_args(m.group(2))
            helper_file[m.group(1)] = path
            helper_slot[m.group(1)] = (len(params), sum('=' not in a for a in params), next(i for i, a in enumerate(params) if re.search(r'\bcontext$', a)))
    contexts = {h: set() for h in helper_file}
    passes = []  # (callee, caller file)
    for path, code in files:
        for h in helper_file:
            for call in re.finditer(r'(?<![\w.>])(?:::)?' + h + r'\(', code):
                args = split_args(call_args(code, call.end()))
                count, needed, slot = helper_slot[h]
                if not needed <= len(args) <= count:
                    continue
                arg = args[slot].strip()
                if arg == "context":
                    passes.append((h, path))
                elif re.fullmatch(r'"\w+"', arg):
                    contexts[h].add(arg[1:-1])
    file_contexts = {}
    for _ in range(5):
        for h, p in helper_file.items():
            file_contexts.setdefault(p, set()).update(contexts[h])
        for h, caller in passes:
            contexts[h].update(file_contexts.get(caller, set()))
    for path, code in files:
        ctxs = file_contexts.get(path)
        if not ctxs:
            continue
        for m in re.finditer(r'\(context,\s*((?:' + STRING + r'\s*)+|\w+\([^()]*\)|text)\s*[,)]', code):
            arg = m.group(1)
            if arg == "text":
                # translate(context, text) with text from a function that returns texts
                body_funcs = re.findall(r'const char \*text = (\w+)\(', code)
                texts = [t for f in body_funcs for t in funcs.get(f, [])]
            else:
                texts = texts_of(arg, funcs)
            for t in texts:
                for c in ctxs:
                    found.add((c, t))
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("ts", nargs="+")
    ap.add_argument("--lupdate", default=shutil.which("lupdate") or "/usr/lib/qt6/bin/lupdate")
    ap.add_argument("--list", action="store_true", help="print every text found")
    a = ap.parse_args()
    files = list(sources(a.root))
    wanted = lupdate_texts(a.root, a.lupdate) | extra_texts(files)
    if a.list:
        for c, t in sorted(wanted):
            print(f"{c}\t{t!r}")
        return 0
    bad = 0
    for ts in a.ts:
        have = read_ts(ts)
        for c, t in sorted(wanted):
            if not have.get((c, t), False):
                print(f"{os.path.basename(ts)}: {c}: {t!r} has no finished translation")
                bad += 1
    print(f"{len(wanted)} texts, {bad} without a finished translation")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
