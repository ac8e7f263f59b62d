#!/usr/bin/env python3
"""Picks, for each library, the headers worth precompiling for the compile-only clang build.

Usage: shared_headers.py <source root> <output .cmake file>
       shared_headers.py --self-test

A library's sources spend most of their compile in the same few headers (the toolkit's widgets,
the core's state, the standard library). The headers chosen are those that at least three
quarters of the library's sources include, directly or through other headers, keeping only the
outermost ones. A source gets them precompiled only if it already includes every one of them:
then the precompiled header makes nothing visible that the source does not include itself, so
that build still checks that each source includes what it uses.

Writes, for each library with such headers:
    set(QM_PCH_<name>_HEADERS <header>...)    # as they are written in #include <...>
    set(QM_PCH_<name>_SOURCES <source>...)    # absolute paths of the sources that get them
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
CONDITIONAL_START = re.compile(r'^\s*#\s*if')
CONDITIONAL_END = re.compile(r'^\s*#\s*endif')
MIN_SHARE = 0.75
MIN_SOURCES = 4


class IncludeGraph:
    def __init__(self, root):
        self.root = root
        self.closures = {}

    def _resolve(self, including, bracket, name):
        """The header's key: its own path for the project's headers, else its name."""
        if bracket == '<':
            match = re.match(r'quillmarsh/([^/]+)/', name)
            if not match:
                return name  # the standard library or a third-party library
            path = os.path.join(self.root, 'libs', match.group(1), 'include', name)
            return path if os.path.exists(path) else None
        parts = os.path.relpath(including, self.root).split(os.sep)
        library = os.path.join(self.root, *parts[:2])
        for folder in (os.path.dirname(including), os.path.join(library, 'src')):
            path = os.path.normpath(os.path.join(folder, name))
            if os.path.exists(path):
                return path
        return None

    def closure(self, path):
        """Every header `path` includes, directly or not. Includes under #if are left out: they
        may not be there on this platform."""
        if path in self.closures:
            return self.closures[path]
        self.closures[path] = set()  # cycles end here
        found = set()
        depth = 0
        with open(path, encoding='utf-8', errors='replace') as text:
            for line in text:
                if CONDITIONAL_START.match(line):
                    depth += 1
                elif CONDITIONAL_END.match(line):
                    depth -= 1
                match = INCLUDE.match(line)
                if not match or depth > 0:
                    continue
                key = self._resolve(path, match.group(1), match.group(2))
                if key is None:
                    continue
                found.add(key)
                if os.path.isabs(key):
                    found |= self.closure(key)
        self.closures[path] = found
        return found

    def spelling(self, key):
        """How an #include <...> names the header, or None for a header a library keeps private."""
        if not os.path.isabs(key):
            return key
        parts = os.path.relpath(key, self.root).split(os.sep)
        if len(parts) > 3 and parts[0] == 'libs' and parts[2] == 'include':
            return '/'.join(parts[3:])
        return None


def shared_headers(graph, sources):
    closures = {source: graph.closure(source) for source in sources}
    counts = {}
    for headers in closures.values():
        for key in headers:
            if graph.spelling(key) is not None:
                counts[key] = counts.get(key, 0) + 1
    common = {key for key, n in counts.items() if n >= MIN_SHARE * len(sources)}
    outermost = sorted(
        key for key in common
        if not any(key in graph.closure(other) for other in common
                   if other != key and os.path.isabs(other)))
    covered = sorted(source for source, headers in closures.items() if common <= headers)
    return outermost, covered


def choices(root):
    """{library: (headers as spelled in #include <...>, the sources that get them)}"""
    graph = IncludeGraph(root)
    chosen = {}
    libraries = os.path.join(root, 'libs')
    for name in sorted(os.listdir(libraries)):
        sources = []
        for folder, _, files in os.walk(os.path.join(libraries, name, 'src')):
            sources += [os.path.join(folder, f) for f in files if f.endswith('.cpp')]
        if len(sources) < MIN_SOURCES:
            continue
        headers, covered = shared_headers(graph, sorted(sources))
        if headers and len(covered) >= MIN_SOURCES:
            chosen[name] = ([graph.spelling(key) for key in headers], covered)
    return chosen


SELF_TEST_FILES = {
    'include/quillmarsh/lib/big.hpp': '#pragma once\n#include <string>\n#include <vector>\n',
    'include/quillmarsh/lib/small.hpp': '#pragma once\n#include <quillmarsh/lib/big.hpp>\n',
    'src/private.hpp': '#pragma once\n#include <quillmarsh/lib/big.hpp>\n',
    'src/a.cpp': '#include <quillmarsh/lib/small.hpp>\n',
    'src/b.cpp': '#include <quillmarsh/lib/big.hpp>\n',
    'src/inner/c.cpp': '#include "private.hpp"\n',
    'src/d.cpp': '#include <string>\n#if defined(_WIN32)\n#include <quillmarsh/lib/big.hpp>\n'
                 '#endif\n',
    'src/e.cpp': '#include <quillmarsh/lib/small.hpp>\n',
}


def self_test():
    """A small tree: big.hpp is shared by four sources of five (through other headers too), the
    fifth includes it only on another platform and so must be left out."""
    import tempfile
    with tempfile.TemporaryDirectory() as root:
        for name, text in SELF_TEST_FILES.items():
            path = os.path.join(root, 'libs', 'lib', name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w', encoding='utf-8') as out:
                out.write(text)
        found = choices(root)
        source = lambda name: os.path.join(root, 'libs', 'lib', 'src', name)
        expected = {'lib': (['quillmarsh/lib/big.hpp'],
                            sorted(source(n) for n in ('a.cpp', 'b.cpp', 'inner/c.cpp', 'e.cpp')))}
    if found != expected:
        print(f'self-test: expected {expected}\nself-test: found {found}')
        return 1
    return 0


def main():
    if sys.argv[1:] == ['--self-test']:
        return self_test()
    root, output = sys.argv[1], sys.argv[2]
    lines = []
    for name, (headers, covered) in choices(root).items():
        spelled = ' '.join(f'<{header}>' for header in headers)
        lines.append(f'set(QM_PCH_{name}_HEADERS {spelled})')
        lines.append(f'set(QM_PCH_{name}_SOURCES ' + ' '.join(f'"{s}"' for s in covered) + ')')
    text = '\n'.join(lines) + '\n'
    if not os.path.exists(output) or open(output, encoding='utf-8').read() != text:
        with open(output, 'w', encoding='utf-8') as out:
            out.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
