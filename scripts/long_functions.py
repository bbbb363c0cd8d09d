#!/usr/bin/env python3
"""List C++ function bodies longer than a limit.

Usage: scripts/long_functions.py [--limit N] [paths...]   (default: src, 80)

Counts lines from the line of a function's opening brace to the line of its
closing brace, inclusive. Comments, strings and character literals are
blanked first so braces inside them do not count. Lambdas and local classes
count towards the function that holds them.
"""
import os
import re
import sys

CONTROL = {"if", "for", "while", "switch", "catch", "do", "else", "try"}
SCOPES = ("namespace", "class", "struct", "union", "enum")


def blank(text):
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                out.append(c)  # digit separator 1'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else text[i:j])
            i = j
        elif c == "#" and (i == 0 or text[i - 1] == "\n"):
            j = i
            while True:  # preprocessor line with continuations
                k = text.find("\n", j)
                if k < 0:
                    k = n
                    break
                if text[k - 1] != "\\":
                    break
                j = k + 1
            out.append(re.sub(r"[^\n]", " ", text[i:k]))
            i = k
        else:
            out.append(c)
            i += 1
    return "".join(out)


def functions(path):
    text = blank(open(path, encoding="utf-8", errors="replace").read())
    stack = []  # entries: ("func", name, line) or ("scope", None, line)
    last = 0
    line = 1
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        elif c == "{":
            head = " ".join(text[last:i].split())
            in_func = any(kind == "func" for kind, _, _ in stack)
            kind = "block"
            name = None
            if not in_func:
                words = re.findall(r"[A-Za-z_]\w*", head)
                if words and words[0] in SCOPES or re.search(r"\b(namespace|class|struct|enum|union)\b[^()]*$", head):
                    kind = "scope"
                elif "(" in head and not (words and words[0] in CONTROL) and not head.rstrip().endswith("="):
                    sig = head.split(" : ")[0] if ") :" in head else head
                    m = re.search(r"([~\w:]+(?:operator\s*\S+?)?)\s*\(", sig)
                    if m:
                        kind, name = "func", m.group(1)
            stack.append((kind, name, line))
            last = i + 1
        elif c == "}":
            if stack:
                kind, name, start = stack.pop()
                if kind == "func":
                    yield name, start, line
            last = i + 1
        elif c == ";":
            last = i + 1


def main(argv):
    limit = 80
    if len(argv) > 1 and argv[0] == "--limit":
        limit = int(argv[1])
        argv = argv[2:]
    paths = argv or ["src"]
    rows = []
    for root in paths:
        files = [root] if os.path.isfile(root) else [
            os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs
            if f.endswith((".cpp", ".h", ".inc"))]
        for f in sorted(files):
            for name, start, end in functions(f):
                length = end - start + 1
                if length > limit:
                    rows.append((length, name, f, start))
    for length, name, f, start in sorted(rows, reverse=True):
        print(f"{length:5d}  {name}  {f}:{start}")


if __name__ == "__main__":
    main(sys.argv[1:])
